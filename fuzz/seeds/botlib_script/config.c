// a configuration text with every kind of token
/* comment
   over lines */
weapon "rocket" "launcher" 'x' 0x1F 017 019 0b101 10uL 2.5 .5 1.2.3
name_1 >>= <<= ... ## && || -> :: .* { } [ ] ( ) \ # $ ;
"\x41\65\n\t\300\z" 'a' 'b'
