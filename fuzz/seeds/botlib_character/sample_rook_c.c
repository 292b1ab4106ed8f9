// Rook: slow to turn, steady with the blaster, and he talks a lot. His items are the
// default character's.
// The characteristics of a bot character, by index. The library gives them no meaning;
// the sample game module reads them by these numbers.
#define CHARACTERISTIC_NAME            0  // text: the name the bot plays under
#define CHARACTERISTIC_GENDER          1  // text: "female", "male" or "it"
#define CHARACTERISTIC_ITEMWEIGHTS     2  // text: the item weight file
#define CHARACTERISTIC_WEAPONWEIGHTS   3  // text: the weapon weight file
#define CHARACTERISTIC_CHAT_FILE       4  // text: the chat file
#define CHARACTERISTIC_CHAT_NAME       5  // text: the bot's chat in that file
#define CHARACTERISTIC_ATTACK_SKILL    6  // float 0 to 1
#define CHARACTERISTIC_AIM_ACCURACY    7  // float 0 to 1
#define CHARACTERISTIC_REACTIONTIME    8  // float: seconds before it reacts
#define CHARACTERISTIC_VIEW_FACTOR     9  // float 0 to 1: how fast it turns toward a view
#define CHARACTERISTIC_VIEW_MAXCHANGE 10  // float: degrees a second it turns at most
#define CHARACTERISTIC_CHAT_CPM       11  // integer: characters a minute it types
#define CHARACTERISTIC_JUMPER         12  // float 0 to 1: how readily it jumps

skill 1
{
  CHARACTERISTIC_NAME            "Rook"
  CHARACTERISTIC_GENDER          "male"
  CHARACTERISTIC_ITEMWEIGHTS     "bots/default_i.c"
  CHARACTERISTIC_WEAPONWEIGHTS   "bots/rook_w.c"
  CHARACTERISTIC_CHAT_FILE       "bots/chat.c"
  CHARACTERISTIC_CHAT_NAME       "rook"
  CHARACTERISTIC_ATTACK_SKILL    0.3
  CHARACTERISTIC_AIM_ACCURACY    0.4
  CHARACTERISTIC_VIEW_FACTOR     0.2
  CHARACTERISTIC_CHAT_CPM        350
  CHARACTERISTIC_JUMPER          0.1
}

skill 4
{
  CHARACTERISTIC_NAME            "Rook"
  CHARACTERISTIC_GENDER          "male"
  CHARACTERISTIC_ITEMWEIGHTS     "bots/default_i.c"
  CHARACTERISTIC_WEAPONWEIGHTS   "bots/rook_w.c"
  CHARACTERISTIC_CHAT_FILE       "bots/chat.c"
  CHARACTERISTIC_CHAT_NAME       "rook"
  CHARACTERISTIC_ATTACK_SKILL    0.65
  CHARACTERISTIC_AIM_ACCURACY    0.75
  CHARACTERISTIC_VIEW_FACTOR     0.5
  CHARACTERISTIC_CHAT_CPM        450
  CHARACTERISTIC_JUMPER          0.3
}

skill 5
{
  CHARACTERISTIC_NAME            "Rook"
  CHARACTERISTIC_GENDER          "male"
  CHARACTERISTIC_ITEMWEIGHTS     "bots/default_i.c"
  CHARACTERISTIC_WEAPONWEIGHTS   "bots/rook_w.c"
  CHARACTERISTIC_CHAT_FILE       "bots/chat.c"
  CHARACTERISTIC_CHAT_NAME       "rook"
  CHARACTERISTIC_ATTACK_SKILL    0.85
  CHARACTERISTIC_AIM_ACCURACY    0.95
  CHARACTERISTIC_VIEW_FACTOR     0.7
  CHARACTERISTIC_CHAT_CPM        500
  CHARACTERISTIC_JUMPER          0.4
}
