/* One chat whose message joins a string, variable 0 and the list greet. */
chat "a" { type "hello" { "hi ", 0, greet; } }
