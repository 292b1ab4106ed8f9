/* One reply of priority 1, keyed by name, word and a parenthesised pattern. */
[&name, "hello", ("x", 0)] = 1 { "hi ", 0; }
