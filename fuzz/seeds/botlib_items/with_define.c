/* The respawn time is a macro name that stands for 30. */
#define RESPAWN 30
iteminfo "item_health" { name "Health" respawntime RESPAWN }
