// Replies to what players say, by keys: "name" is the bot's own name in the message;
// strings are whole words in it. The higher priority wins.

["hello", "hi", "hey"] = 2
{
  greeting, ", ", 0, ".";
  "hi yourself";
}

[&name, "where"] = 5
{
  answer, ".";
}

[name] = 1
{
  "you called?";
  "yes?";
}
