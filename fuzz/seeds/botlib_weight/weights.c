/* Defines two weights, a nested switch and a bare balanced return. */
#define INV_GUN 3
weight "gun" { switch(INV_GUN) { case 10: return 1; case 20: { switch(4) { case 1: return balance(2, 1, 3); default: return - 2; } } default: return 5; } }
weight "flat" return balance(1, 0, 2);
