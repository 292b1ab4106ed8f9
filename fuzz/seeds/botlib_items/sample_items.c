// The kinds of item the sample level places. The class names are the map entities'
// "classname"; the model index is the number the game module hands the library for a
// live item entity of that kind (the kind's place in this file, from 1).

iteminfo "item_health"
{
  name "Health"
  model "models/items/health.md3"
  modelindex 1
  type 1
  index 1
  respawntime 20
  mins {-15, -15, -15}
  maxs {15, 15, 15}
}

iteminfo "item_health_mega"
{
  name "Mega Health"
  model "models/items/mega.md3"
  modelindex 2
  type 1
  index 2
  respawntime 40
  mins {-15, -15, -15}
  maxs {15, 15, 15}
}

iteminfo "item_armor"
{
  name "Armor"
  model "models/items/armor.md3"
  modelindex 3
  type 2
  index 3
  respawntime 25
  mins {-15, -15, -15}
  maxs {15, 15, 15}
}

iteminfo "weapon_blaster"
{
  name "Blaster"
  model "models/weapons/blaster.md3"
  modelindex 4
  type 3
  index 1
  respawntime 5
  mins {-15, -15, -15}
  maxs {15, 15, 15}
}

iteminfo "weapon_launcher"
{
  name "Launcher"
  model "models/weapons/launcher.md3"
  modelindex 5
  type 3
  index 2
  respawntime 10
  mins {-15, -15, -15}
  maxs {15, 15, 15}
}

iteminfo "item_cells"
{
  name "Cells"
  model "models/ammo/cells.md3"
  modelindex 6
  type 4
  index 1
  respawntime 15
  mins {-15, -15, -15}
  maxs {15, 15, 15}
}

iteminfo "item_rockets"
{
  name "Rockets"
  model "models/ammo/rockets.md3"
  modelindex 7
  type 4
  index 2
  respawntime 15
  mins {-15, -15, -15}
  maxs {15, 15, 15}
}
