// The bots' own chats, one per bot, grouped by the events the game module names.
// Names in a message are random strings ("rnd.c"), numbers the game's variables.

chat "default"
{
  type "game_enter"
  {
    greeting, ".";
  }
  type "game_exit"
  {
    farewell, ".";
  }
}

chat "nova"
{
  type "game_enter"
  {
    greeting, ", Nova here.";
    "Nova is in, ", boast, ".";
  }
  type "game_exit"
  {
    farewell, ", from Nova.";
  }
  type "item_taken"
  {
    "got the ", 0, ".";
  }
}

chat "rook"
{
  type "game_enter"
  {
    "Rook reporting, ", boast, ".";
    greeting, ", Rook has arrived.";
  }
  type "game_exit"
  {
    "Rook out, ", farewell, ".";
  }
  type "item_taken"
  {
    "the ", 0, " is mine.";
  }
}
