/* One random list, its second text ending in variable 0. */
greet = { "hi"; "hello ", 0; }
