/* Three skill blocks of index and value pairs, mixing text, float and integer values. */
skill 1 { 0 "name" 1 0.2 2 10 }
skill 4 { 1 0.8 2 40 }
skill 5 { 1 1.0 2 50 3 "x" }
