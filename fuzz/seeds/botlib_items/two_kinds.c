/* Two item kinds: one with bounds and timing, one with just a name and model index. */
iteminfo "item_armor" { name "Armor" model "m.md3" modelindex 3 type 1 index 2 respawntime 25 mins { -15, -15, -15 } maxs { 15, 15, 15 } }
iteminfo "weapon_gun" { name "Gun" modelindex 5 }
