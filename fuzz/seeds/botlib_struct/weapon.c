{
  number 12
  speed -2.5
  mins { -16, -16, 0 }
  /* The list ends in a comma with no value after it. */
  flags { 1, 2, 3, }
  /* Two adjacent strings stand where one name is given. */
  name "rocket" " launcher"
  names { "a", "b" }
}
{ mins { } number -32768 }
{ flags { 1 } speed 0x10 }
