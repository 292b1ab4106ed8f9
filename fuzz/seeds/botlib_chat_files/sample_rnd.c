// Named lists of texts a chat message picks one of at random.

greeting =
{
  "hello all";
  "hi everyone";
  "good to see you";
}

boast =
{
  "ready to run";
  "let's see who gets there first";
  "the items are mine";
}

farewell =
{
  "see you";
  "that's it for me";
}

answer =
{
  "right here";
  "close by";
}
