// Client slots: challenges, the connection handshake and its refusals, the user info
// a slot applies, the country database, and the two ways a client leaves.
//
// The challenge key is drawn when the server starts and again when it shuts down, so
// it never changes while a server runs: a challenge handed out stays checkable for its
// whole 16 to 32 seconds, and none outlives the server that issued it.
#include <cstdlib>

#include "common/core/sys.h"
#include "server/sv_local.h"

// The server names this version in its replies. A client on PROTOCOL_LEGACY is let in as well, but
// its slot and network channel run in compat mode.
#define PROTOCOL_CURRENT 71
#define PROTOCOL_LEGACY 68
#define IP4DB_NAME "ip4db.dat"

typedef struct {
  const char *code;
  const char *name;
} svCountry_t;

// SV_CountryName searches this list from the top, so the order carries no meaning for it. The code
// "**" does not come from the database: SV_CountryForAddress gives it to addresses on the local
// network.
static const svCountry_t sv_countries[] = {
    {"**", "LAN"},
    {"AD", "Andorra"},
    {"AE", "United Arab Emirates"},
    {"AF", "Afghanistan"},
    {"AG", "Antigua and Barbuda"},
    {"AI", "Anguilla"},
    {"AL", "Albania"},
    {"AM", "Armenia"},
    {"AO", "Angola"},
    {"AP", "Non-spec Asia Pas Location"},
    {"AQ", "Antarctica"},
    {"AR", "Argentina"},
    {"AS", "American Samoa"},
    {"AT", "Austria"},
    {"AU", "Australia"},
    {"AW", "Aruba"},
    {"AX", "Aland Islands"},
    {"AZ", "Azerbaijan"},
    {"BA", "Bosnia and Herzegowina"},
    {"BB", "Barbados"},
    {"BD", "Bangladesh"},
    {"BE", "Belgium"},
    {"BF", "Burkina Faso"},
    {"BG", "Bulgaria"},
    {"BH", "Bahrain"},
    {"BI", "Burundi"},
    {"BJ", "Benin"},
    {"BL", "Saint Barthelemy"},
    {"BM", "Bermuda"},
    {"BN", "Brunei"},
    {"BO", "Bolivia"},
    {"BQ", "Bonaire, Sint Eustatius, and Saba"},
    {"BR", "Brazil"},
    {"BS", "Bahamas"},
    {"BT", "Bhutan"},
    {"BV", "Bouvet Island"},
    {"BW", "Botswana"},
    {"BY", "Belarus"},
    {"BZ", "Belize"},
    {"CA", "Canada"},
    {"CC", "Cocos [Keeling] Islands"},
    {"CD", "DR Congo"},
    {"CF", "Central African Republic"},
    {"CG", "Congo Republic"},
    {"CH", "Switzerland"},
    {"CI", "Ivory Coast"},
    {"CK", "Cook Islands"},
    {"CL", "Chile"},
    {"CM", "Cameroon"},
    {"CN", "China"},
    {"CO", "Colombia"},
    {"CR", "Costa Rica"},
    {"CU", "Cuba"},
    {"CV", "Cape Verde"},
    {"CW", "Curacao"},
    {"CX", "Christmas Island"},
    {"CY", "Cyprus"},
    {"CZ", "Czech Republic"},
    {"DE", "Germany"},
    {"DJ", "Djibouti"},
    {"DK", "Denmark"},
    {"DM", "Dominica"},
    {"DO", "Dominican Republic"},
    {"DZ", "Algeria"},
    {"EC", "Ecuador"},
    {"EE", "Estonia"},
    {"EG", "Egypt"},
    {"EH", "Western Sahara"},
    {"ER", "Eritrea"},
    {"ES", "Spain"},
    {"ET", "Ethiopia"},
    {"EU", "Europe"},
    {"FI", "Finland"},
    {"FJ", "Fiji"},
    {"FK", "Falkland Islands"},
    {"FM", "Federated States of Micronesia"},
    {"FO", "Faroe Islands"},
    {"FR", "France"},
    {"GA", "Gabon"},
    {"GB", "United Kingdom"},
    {"GD", "Grenada"},
    {"GE", "Georgia"},
    {"GF", "French Guiana"},
    {"GG", "Guernsey"},
    {"GH", "Ghana"},
    {"GI", "Gibraltar"},
    {"GL", "Greenland"},
    {"GM", "Gambia"},
    {"GN", "Guinea"},
    {"GP", "Guadeloupe"},
    {"GQ", "Equatorial Guinea"},
    {"GR", "Greece"},
    {"GS", "South Georgia and the South Sandwich Islands"},
    {"GT", "Guatemala"},
    {"GU", "Guam"},
    {"GW", "Guinea-Bissau"},
    {"GY", "Guyana"},
    {"HK", "Hong Kong"},
    {"HM", "Heard Island and McDonald Islands"},
    {"HN", "Honduras"},
    {"HR", "Croatia"},
    {"HT", "Haiti"},
    {"HU", "Hungary"},
    {"ID", "Indonesia"},
    {"IE", "Ireland"},
    {"IL", "Israel"},
    {"IM", "Isle of Man"},
    {"IN", "India"},
    {"IO", "British Indian Ocean Territory"},
    {"IQ", "Iraq"},
    {"IR", "Iran"},
    {"IS", "Iceland"},
    {"IT", "Italy"},
    {"JE", "Jersey"},
    {"JM", "Jamaica"},
    {"JO", "Jordan"},
    {"JP", "Japan"},
    {"KE", "Kenya"},
    {"KG", "Kyrgyzstan"},
    {"KH", "Cambodia"},
    {"KI", "Kiribati"},
    {"KM", "Comoros"},
    {"KN", "Saint Kitts and Nevis"},
    {"KP", "North Korea"},
    {"KR", "South Korea"},
    {"KW", "Kuwait"},
    {"KY", "Cayman Islands"},
    {"KZ", "Kazakhstan"},
    {"LA", "Lao People's Democratic Republic"},
    {"LB", "Lebanon"},
    {"LC", "Saint Lucia"},
    {"LI", "Liechtenstein"},
    {"LK", "Sri Lanka"},
    {"LR", "Liberia"},
    {"LS", "Lesotho"},
    {"LT", "Lithuania"},
    {"LU", "Luxembourg"},
    {"LV", "Latvia"},
    {"LY", "Libya"},
    {"MA", "Morocco"},
    {"MC", "Monaco"},
    {"MD", "Republic of Moldova"},
    {"ME", "Montenegro"},
    {"MF", "Saint Martin"},
    {"MG", "Madagascar"},
    {"MH", "Marshall Islands"},
    {"MK", "North Macedonia"},
    {"ML", "Mali"},
    {"MM", "Myanmar"},
    {"MN", "Mongolia"},
    {"MO", "Macao"},
    {"MP", "Northern Mariana Islands"},
    {"MQ", "Martinique"},
    {"MR", "Mauritania"},
    {"MS", "Montserrat"},
    {"MT", "Malta"},
    {"MU", "Mauritius"},
    {"MV", "Maldives"},
    {"MW", "Malawi"},
    {"MX", "Mexico"},
    {"MY", "Malaysia"},
    {"MZ", "Mozambique"},
    {"NA", "Namibia"},
    {"NC", "New Caledonia"},
    {"NE", "Niger"},
    {"NF", "Norfolk Island"},
    {"NG", "Nigeria"},
    {"NI", "Nicaragua"},
    {"NL", "Netherlands"},
    {"NO", "Norway"},
    {"NP", "Nepal"},
    {"NR", "Nauru"},
    {"NU", "Niue"},
    {"NZ", "New Zealand"},
    {"OM", "Oman"},
    {"PA", "Panama"},
    {"PE", "Peru"},
    {"PF", "French Polynesia"},
    {"PG", "Papua New Guinea"},
    {"PH", "Philippines"},
    {"PK", "Pakistan"},
    {"PL", "Poland"},
    {"PM", "St. Pierre and Miquelon"},
    {"PN", "Pitcairn Islands"},
    {"PR", "Puerto Rico"},
    {"PS", "Palestine"},
    {"PT", "Portugal"},
    {"PW", "Palau"},
    {"PY", "Paraguay"},
    {"QA", "Qatar"},
    {"RE", "Reunion"},
    {"RO", "Romania"},
    {"RS", "Serbia"},
    {"RU", "Russian Federation"},
    {"RW", "Rwanda"},
    {"SA", "Saudi Arabia"},
    {"SB", "Solomon Islands"},
    {"SC", "Seychelles"},
    {"SD", "Sudan"},
    {"SE", "Sweden"},
    {"SG", "Singapore"},
    {"SH", "Saint Helena"},
    {"SI", "Slovenia"},
    {"SJ", "Svalbard and Jan Mayen"},
    {"SK", "Slovakia"},
    {"SL", "Sierra Leone"},
    {"SM", "San Marino"},
    {"SN", "Senegal"},
    {"SO", "Somalia"},
    {"SR", "Suriname"},
    {"SS", "South Sudan"},
    {"ST", "Sao Tome and Principe"},
    {"SV", "El Salvador"},
    {"SX", "Sint Maarten"},
    {"SY", "Syrian Arab Republic"},
    {"SZ", "Swaziland"},
    {"TC", "Turks and Caicos Islands"},
    {"TD", "Chad"},
    {"TF", "French Southern Territories"},
    {"TG", "Togo"},
    {"TH", "Thailand"},
    {"TJ", "Tajikistan"},
    {"TK", "Tokelau"},
    {"TL", "East Timor"},
    {"TM", "Turkmenistan"},
    {"TN", "Tunisia"},
    {"TO", "Tonga"},
    {"TR", "Turkey"},
    {"TT", "Trinidad and Tobago"},
    {"TV", "Tuvalu"},
    {"TW", "Taiwan"},
    {"TZ", "Tanzania"},
    {"UA", "Ukraine"},
    {"UG", "Uganda"},
    {"UM", "U.S. Minor Outlying Islands"},
    {"US", "United States"},
    {"UY", "Uruguay"},
    {"UZ", "Uzbekistan"},
    {"VA", "Vatican City"},
    {"VC", "Saint Vincent and The Grenadines"},
    {"VE", "Venezuela"},
    {"VG", "British Virgin Islands"},
    {"VI", "U.S. Virgin Islands"},
    {"VN", "Vietnam"},
    {"VU", "Vanuatu"},
    {"WF", "Wallis and Futuna Islands"},
    {"WS", "Samoa"},
    {"XK", "Kosovo"},
    {"YE", "Yemen"},
    {"YT", "Mayotte"},
    {"ZA", "South Africa"},
    {"ZM", "Zambia"},
    {"ZW", "Zimbabwe"},
};

// The country database, loaded at most once per server run.
static struct {
  // Also the start of the single block that holds the whole file. The codes pointer leads into the
  // same block, so freeing ranges releases both and codes must not be freed by itself.
  uint32_t *ranges;  // N pairs {low, high} in host order
  const byte *codes;  // N two-letter codes
  int32_t numRanges;
  int32_t loaded;  // 1 loaded or rejected: no second attempt this run
} slots;

// The comparison is exact, including case. A null, empty or unlisted code gives "Unknown
// Location". The result is a constant string, so a slot can keep the pointer and nobody frees it.
const char *SV_CountryName(const char *tld) {
  if (tld && tld[0]) {
    for (const svCountry_t &c : sv_countries) {
      if (!strcmp(c.code, tld)) {
        return c.name;
      }
    }
  }
  return "Unknown Location";
}

// A heartbeat goes out with the next frame.
static void SV_RequestHeartbeat(void) { svs.nextHeartbeatTime = svs.time; }

// Turns the null of an accepted client into an empty string, so callers just test the first
// character.
static const char *SV_FilterRefusal(const char *userinfo, const netadr_t *from) {
  const char *refusal = SV_CheckFilters(userinfo, from);
  return refusal ? refusal : "";
}

// ---------------------------------------------------------------- challenges

int32_t SV_ChallengeFor(const netadr_t *from, int32_t t) {
  // The digest covers the address, the port and the time window, so a challenge can be recomputed
  // when it comes back and the server stores nothing for it.
  const uint32_t digest = Com_MD5Addr(from->type, from->ip6, from->port, t);
  // The lowest bit of the window goes into the top bit, the other 31 bits come from the digest.
  // Window 5 gives a negative number, window 6 does not. SV_ChallengeValid reads that bit to learn
  // which window was used.
  return (int32_t)(((uint32_t)t << 31) | (digest & 0x7fffffffu));
}

void SV_GetChallenge(const netadr_t *from) {
  // A client program that is running a single player game does not answer, so others cannot join
  // it.
  if (Com_Client() && (Cvar_VariableIntegerValue("g_gametype") == 2 ||
                       Cvar_VariableIntegerValue("ui_singlePlayerActive"))) {
    return;
  }
  if (SV_RequestLimited(from, "SV_GetChallenge")) {
    return;
  }
  // The shift cuts time into windows of 16384 ms: at 100000 ms the window is 6, which began at
  // 98304.
  const int32_t challenge = SV_ChallengeFor(from, svs.time >> 14);
  // A client that sends a number of its own gets it back together with the protocol version. It
  // passes through atoi, so the reply holds a number whatever was sent.
  if (Cmd_Argc() >= 2) {
    NET_OutOfBandPrint(NETSRC_SERVER, from, "challengeResponse %i %i %i", challenge,
                       atoi(Cmd_Argv(1)), PROTOCOL_CURRENT);
  } else {
    NET_OutOfBandPrint(NETSRC_SERVER, from, "challengeResponse %i", challenge);
  }
}

// ---------------------------------------------------------------- country database

void SV_FreeIP4DB(void) {
  // Can be called with nothing loaded. Clearing the loaded mark lets the next address lookup try
  // the file again.
  if (slots.ranges) {
    Z_Free(slots.ranges);
  }
  slots.ranges = nullptr;
  slots.codes = nullptr;
  slots.numRanges = 0;
  slots.loaded = 0;
}

// The loaded mark is set only after a file has been read in full. A file that is missing, empty,
// of an odd size or cut short leaves it at 0, so a later lookup tries again.
static void SV_LoadIP4DB(void) {
  fileHandle_t f = 0;
  const int size = FS_SV_FOpenFileRead(IP4DB_NAME, &f);
  if (!f) {
    return;
  }
  if (size <= 0) {
    FS_FCloseFile(f);
    return;
  }
  // An entry takes 10 bytes: 4 for the low address, 4 for the high one and 2 for the country code.
  if (size % 10) {
    Com_DPrintf("%s(%s): invalid file size %i\n", "SV_LoadIP4DB", IP4DB_NAME, size);
    FS_FCloseFile(f);
    return;
  }
  SV_FreeIP4DB();
  byte *data = (byte *)Z_Malloc(size);
  const int got = FS_Read(data, size, f);
  FS_FCloseFile(f);
  if (got != size) {
    Z_Free(data);
    return;
  }
  const int n = size / 10;
  // The addresses are stored with the highest byte first and are converted in place. Each pass
  // reads four bytes before it writes the number over them, so 01 02 03 04 becomes 0x01020304 on
  // any machine.
  uint32_t *ranges = (uint32_t *)data;
  for (int i = 0; i < 2 * n; i++) {
    const byte *p = data + 4 * i;
    ranges[i] = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
  }
  // The file holds all the address pairs first and the codes after them. With 30 bytes there are 3
  // entries, and the codes start at byte 24.
  const byte *codes = data + 8 * n;
  // Set before the entries are checked, so a file with a bad entry is not read again on each
  // lookup.
  slots.loaded = 1;
  uint32_t previousHigh = 0;
  for (int i = 0; i < n; i++) {
    const uint32_t low = ranges[2 * i];
    const uint32_t high = ranges[2 * i + 1];
    const byte c0 = codes[2 * i];
    const byte c1 = codes[2 * i + 1];
    // The ranges must rise without touching or overlapping, or the binary search in
    // SV_CountryForAddress could miss an entry. A previousHigh of 0 lets the first range begin
    // anywhere.
    const bool ordered = previousHigh == 0 || low > previousHigh;
    if (!ordered || high < low || c0 < 'A' || c0 > 'Z' || c1 < 'A' || c1 > 'Z') {
      Com_Printf("^3invalid ip4db entry #%i: range=[%08x..%08x], tld=%c%c\n", i, low, high,
                 c0, c1);
      Z_Free(data);
      return;
    }
    previousHigh = high;
  }
  // The table is put in place only after every entry has passed. After a rejection numRanges is
  // still 0 and lookups find nothing.
  slots.ranges = ranges;
  slots.codes = codes;
  slots.numRanges = n;
  Com_Printf("ip4db: %i entries loaded\n", n);
}

void SV_CountryForAddress(const netadr_t *from, char *tld, int size) {
  tld[0] = '\0';
  // Tested before the address type, so a local network address gets its code without the database.
  // Other addresses that are not ADR_IP keep the empty code.
  if (NET_IsLANAddress(from)) {
    Y_strncpyz(tld, "**", size);
    return;
  }
  if (from->type != ADR_IP) {
    return;
  }
  if (!slots.loaded) {
    SV_LoadIP4DB();
  }
  // Put together in the same byte order as the table, so plain integer comparison works.
  const uint32_t a = ((uint32_t)from->ip[0] << 24) | ((uint32_t)from->ip[1] << 16) |
                     ((uint32_t)from->ip[2] << 8) | from->ip[3];
  int lo = 0;
  // Without a table this is -1 and the search loop does not run.
  int hi = slots.numRanges - 1;
  // With the ranges 10 to 20 and 30 to 40, the value 25 lies above the first, so lo becomes 1, and
  // below the second, so hi becomes 0. The loop ends and tld stays empty, which is how an address
  // in a gap comes out.
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (a < slots.ranges[2 * mid]) {
      hi = mid - 1;
    } else if (a > slots.ranges[2 * mid + 1]) {
      lo = mid + 1;
    } else {
      const char code[3] = {(char)slots.codes[2 * mid], (char)slots.codes[2 * mid + 1], 0};
      Y_strncpyz(tld, code, size);
      return;
    }
  }
}

// ---------------------------------------------------------------- user info

static bool SV_IsLocal(const netadr_t *a) { return NET_IsLocalAddress(a); }

// Rates come from the client: anything that is not a positive number ("rate 0" typed
// in the hope of "unlimited") gets the same default as a missing key and then the
// server's range, and no rate is below 1000 bytes a second, so a rate scaled by a
// small "timescale" never reaches zero.
static int SV_ClampRate(const char *text) {
  const int minRate = Cvar_VariableIntegerValue("sv_minRate");
  const int maxRate = Cvar_VariableIntegerValue("sv_maxRate");
  int rate = atoi(text);
  if (rate <= 0) {
    rate = 10000;
  }
  // A limit of 0 is no limit. The minimum is applied after the maximum, so it wins if the two
  // cross. With a maximum of 8000, the text "abc" becomes 10000 and then 8000, while "500" with no
  // minimum ends at 1000.
  if (maxRate && rate > maxRate) {
    rate = maxRate;
  }
  if (minRate && rate < minRate) {
    rate = minRate;
  }
  return rate < 1000 ? 1000 : rate;
}

// Brings a slot in line with its user info. With update it also rewrites keys in the stored text,
// and with filter it checks the result against the filters. Both can drop the client, so a caller
// has to look at the state again before it goes on with the slot.
void SV_ApplyUserinfo(serverClient_t *cl, bool update, bool filter) {
  const int fps = sv_fps && sv_fps->integer > 0 ? sv_fps->integer : 20;
  const netadr_t *adr = &cl->netchan.remoteAddress;
  // A bot has no client settings to read. It gets a snapshot every server frame, 50 ms apart at 20
  // frames a second, and its name and user info are left as they are.
  if (adr->type == ADR_BOT) {
    cl->lastSnapshotTime = svs.time - 9999;
    cl->rate = 0;
    cl->snapshotMsec = 1000 / fps;
    return;
  }
  if (adr->type == ADR_LOOPBACK ||
      (cl->netchan.isLANAddress && Cvar_VariableIntegerValue("dedicated") != 2 &&
       Cvar_VariableIntegerValue("sv_lanForceRate"))) {
    // SV_ClampRate returns at least 1000, so 0 stays reserved for these local slots and for bots.
    cl->rate = 0;
  } else {
    cl->rate = SV_ClampRate(Info_ValueForKey(cl->userinfo, "rate"));
  }
  const char *snaps = Info_ValueForKey(cl->userinfo, "snaps");
  // A player on the server's own machine gets the full frame rate whatever "snaps" says, and so
  // does one who sends no "snaps".
  const int v = snaps[0] && !SV_IsLocal(adr) ? atoi(snaps) : fps;
  // The server cannot send more often than it runs. At 20 frames a second a request for 40 gives
  // 50 ms and one for 10 gives 100 ms. Zero, a negative number or plain text gives 1000 ms.
  const int interval = v > 0 ? 1000 / (fps < v ? fps : v) : 1000;
  // Moving the last snapshot 9999 ms into the past makes the next one due at once. Doing so only
  // on a change keeps unrelated user info updates from disturbing the timing.
  if (interval != cl->snapshotMsec) {
    cl->snapshotMsec = interval;
    cl->lastSnapshotTime = svs.time - 9999;
  }
  if (update) {
    char name[MAX_STRING_CHARS];
    Y_strncpyz(name, Info_ValueForKey(cl->userinfo, "name"), sizeof(name));
    // For such a module the name is cut to 31 characters and also written back, so the user info
    // and the slot agree on it.
    if (gvm && gvm->forceDataMask && strlen(name) >= 32) {
      name[31] = '\0';
      Info_SetValueForKey(cl->userinfo, sizeof(cl->userinfo), "name", name);
    }
    Y_strncpyz(cl->name, name, sizeof(cl->name));
    const char *handicap = Info_ValueForKey(cl->userinfo, "handicap");
    if (handicap[0]) {
      const int h = atoi(handicap);
      // The length is tested because atoi stops at the first letter: "50abc" reads as 50 but has 5
      // characters and becomes "100". A missing handicap is not filled in.
      if (h < 1 || h > 100 || strlen(handicap) > 4) {
        Info_SetValueForKey(cl->userinfo, sizeof(cl->userinfo), "handicap", "100");
      }
    }
    const char *ip = SV_IsLocal(adr) ? "localhost" : NET_AdrToString(adr);
    // Replaces whatever address the client put into its own user info. When the key does not fit
    // the client is dropped. The drop empties the user info, so the function must stop here and
    // not write to it again.
    if (!Info_SetValueForKey(cl->userinfo, sizeof(cl->userinfo), "ip", ip)) {
      SV_DisconnectClient(cl, "userinfo string length exceeded");
      return;
    }
    Info_SetValueForKey(cl->userinfo, sizeof(cl->userinfo), "tld", cl->tld);
  }
  if (filter) {
    const char *refusal = SV_FilterRefusal(cl->userinfo, adr);
    if (refusal[0]) {
      SV_DisconnectClient(cl, refusal);
    }
  }
}

// ---------------------------------------------------------------- connection

// Refusals share one outbound allowance, so spoofed connects cannot turn the server
// into an amplifier.
static void SV_Refuse(const netadr_t *from, const char *text) {
  // When the allowance is used up the reply is left out. The refusal still stands, because callers
  // return either way.
  if (SV_LimitOutboundReply()) {
    return;
  }
  NET_OutOfBandPrint(NETSRC_SERVER, from, "%s", text);
}

// Relies on the order of the states: free slots and zombies lie below CS_CONNECTED and are not
// counted.
static int SV_ConnectedCount(void) {
  int n = 0;
  for (int i = 0; i < SV_ClientCount(); i++) {
    if (svs.clients[i].state >= CS_CONNECTED) {
      n++;
    }
  }
  return n;
}

static bool SV_ChallengeValid(const netadr_t *from, int32_t received) {
  int32_t t = svs.time >> 14;
  // The top bit tells whether the challenge is from the current window or the one before. One
  // issued at 16000 ms has window 0. At 20000 ms the window is 1, the bits differ, and window 0 is
  // checked and matches. At 33000 ms the window is 2, the bits agree again, and the digest for 2
  // does not match.
  if ((t & 1) != (int32_t)((uint32_t)received >> 31)) {
    t -= 1;
  }
  return received == SV_ChallengeFor(from, t);
}

// Rewrites the game's join message to name the newcomer's country.
void SV_AmendJoinMessages(const int32_t *noted, const serverClient_t *newcomer) {
  static const char ending[] = "connected\n\"";
  const int endLen = (int)sizeof(ending) - 1;
  char replacement[128];
  if (newcomer->tld[0]) {
    Com_sprintf(replacement, sizeof(replacement), "^7connected (^1%s^7, %s)\n\"",
                newcomer->tld, newcomer->countryName);
  } else {
    Com_sprintf(replacement, sizeof(replacement), "^7connected (%s)\n\"",
                newcomer->countryName);
  }
  for (int i = 0; i < SV_ClientCount(); i++) {
    serverClient_t *cl = &svs.clients[i];
    // The noted numbers were taken before the module heard of the newcomer, so the search covers
    // just the messages queued since then. The mask turns a sequence number into a place in the
    // ring, which needs MAX_RELIABLE_COMMANDS to be a power of two.
    for (int seq = noted[i] + 1; seq <= cl->reliableSequence && seq - noted[i] > 0; seq++) {
      char *text = cl->reliableCommands[seq & (MAX_RELIABLE_COMMANDS - 1)];
      const int len = (int)strlen(text);
      const int at = len - endLen;
      // Looks for the ending only at the very end of the text. A message that reads Bob^7
      // connected becomes Bob^7 ^7connected (^1DE^7, Germany). The break then leaves the rest of
      // this client's messages alone.
      if (at < 0 || at >= 512 || strcmp(text + at, ending)) {
        continue;
      }
      text[at] = '\0';
      Y_strcat(text, MAX_STRING_CHARS, replacement);
      break;
    }
  }
}

// Releases what the slot holds outside itself. It has to run before the slot is cleared, or the
// pointers to the queue and the download would be lost. It does not change the state.
void SV_FreeClient(serverClient_t *cl) {
  SV_Netchan_FreeQueue(cl);
  SV_CloseDownload(cl);
}

// Tries in turn the slot the client already holds, the free slot it had before, the slot that has
// been free longest and, for a local player, a bot's slot. The result may still hold a connection,
// so the caller has to release it. When stop is set a refusal is already dealt with and the caller
// sends nothing more.
static serverClient_t *SV_ChooseSlot(const netadr_t *from, int qport, const char *userinfo,
                                     bool local, bool *stop) {
  *stop = false;
  const int count = SV_ClientCount();
  serverClient_t *candidate = nullptr;
  for (int i = 0; i < count; i++) {
    // Free slots are compared too, since a slot keeps its last address after the player has gone.
    if (NET_CompareAdr(from, &svs.clients[i].netchan.remoteAddress)) {
      candidate = &svs.clients[i];
      break;
    }
  }
  if (candidate) {
    const int limit = Cvar_VariableIntegerValue("sv_reconnectlimit");
    const int elapsed = svs.time - candidate->lastConnectTime;
    if (elapsed >= 0 && elapsed < 1000 * limit) {
      if (com_developer && com_developer->integer) {
        Com_Printf("%s:reconnect rejected : too soon\n", NET_AdrToString(from));
      }
      // Rounds up to whole seconds. With a limit of 3 and 1200 ms gone, (3000 - 1200 + 999) / 1000
      // gives 2, so the client is not told to come back too early.
      const int s = (1000 * limit - elapsed + 999) / 1000;
      SV_Refuse(from, Com_TempFormat("print\nReconnecting, please wait %i second%s.\n", s,
                                     s == 1 ? "" : "s"));
      *stop = true;
      return nullptr;
    }
  }
  for (int i = 0; i < count; i++) {
    serverClient_t *cl = &svs.clients[i];
    // The same address and qport mean the same client, perhaps after a crash, so it takes over its
    // own slot and does not fill a second one.
    if (cl->state != CS_FREE && NET_CompareAdr(from, &cl->netchan.remoteAddress) &&
        cl->netchan.qport == qport) {
      Com_Printf("%s:reconnect\n", NET_AdrToString(from));
      return cl;
    }
  }
  const char *password = Info_ValueForKey(userinfo, "password");
  const char *privatePassword = Cvar_VariableString("sv_privatePassword");
  // The first sv_privateClients slots are kept for players who know the password. For them the
  // search starts at slot 0. A client that sends no password does not match, even if none is set
  // on the server.
  int firstFree = sv_privateClients ? sv_privateClients->integer : 0;
  if (password[0] && !strcmp(password, privatePassword)) {
    firstFree = 0;
  }
  if (firstFree < 0) {
    firstFree = 0;
  }
  // The comparison keeps a player without the password from getting back into a private slot.
  if (candidate && candidate >= &svs.clients[firstFree] && candidate->state == CS_FREE) {
    Com_Printf("%s: reuse slot %i\n", NET_AdrToString(from), (int)(candidate - svs.clients));
    return candidate;
  }
  serverClient_t *best = nullptr;
  for (int i = firstFree; i < count; i++) {
    serverClient_t *cl = &svs.clients[i];
    // Taking the slot that has been free longest leaves recently vacated ones for players who come
    // back.
    if (cl->state == CS_FREE &&
        (!best || svs.time - cl->lastDisconnectTime > svs.time - best->lastDisconnectTime)) {
      best = cl;
    }
  }
  if (best) {
    return best;
  }
  if (!local) {
    SV_Refuse(from, "print\nServer is full.\n");
    Com_DPrintf("Rejected a connection.\n");
    *stop = true;
    return nullptr;
  }
  // A local player may push out a bot but not a person. Com_Error does not return, so the code
  // below runs only if bots hold all the slots searched here.
  for (int i = firstFree; i < count; i++) {
    if (svs.clients[i].netchan.remoteAddress.type != ADR_BOT) {
      Com_Error(ERR_DROP, "server is full on local connect");
    }
  }
  if (firstFree >= count) {
    Com_Error(ERR_DROP, "server is full on local connect");
  }
  serverClient_t *last = &svs.clients[count - 1];
  SV_DisconnectClient(last, "only bots on server");
  last->state = CS_FREE;
  return last;
}

// Checks run from the rate limit through the challenge to the filters, and no slot is touched
// until they have passed. Only then is a slot chosen, cleared and filled, and the game module has
// the last word.
void SVC_DirectConnect(const netadr_t *from) {
  Com_DPrintf("SVC_DirectConnect()\n");
  if (SV_RequestLimited(from, "SV_DirectConnect")) {
    return;
  }
  if (!svs.clients) {
    return;
  }
  const bool local = NET_IsLocalAddress(from);
  int perAddress = 0;
  for (int i = 0; i < SV_ClientCount(); i++) {
    const serverClient_t *cl = &svs.clients[i];
    // Compares addresses without the port. Bots do not count, nor do slots still marked as just
    // connected.
    if (cl->state >= CS_CONNECTED && cl->netchan.remoteAddress.type != ADR_BOT &&
        !cl->justConnected && NET_CompareBaseAdr(from, &cl->netchan.remoteAddress)) {
      perAddress++;
    }
  }
  if (perAddress >= Cvar_VariableIntegerValue("sv_maxclientsPerIP")) {
    SV_Refuse(from, "print\nToo many connections.\n");
    return;
  }
  char userinfo[MAX_INFO_STRING];
  Y_strncpyz(userinfo, Cmd_Argv(1), sizeof(userinfo));
  const char *challengeText = Info_ValueForKey(userinfo, "challenge");
  if (!challengeText[0]) {
    SV_Refuse(from, "print\nMissing challenge in userinfo.\n");
    return;
  }
  const int32_t challenge = atoi(challengeText);
  // A player on the same machine need not have a valid challenge, but the key must still be there.
  if (!local && !SV_ChallengeValid(from, challenge)) {
    SV_Refuse(from, "print\nIncorrect challenge, please reconnect.\n");
    return;
  }
  const char *protocolText = Info_ValueForKey(userinfo, "protocol");
  if (!protocolText[0]) {
    SV_Refuse(from, "print\nMissing protocol in userinfo.\n");
    return;
  }
  const int version = atoi(protocolText);
  if (version != PROTOCOL_CURRENT && version != PROTOCOL_LEGACY) {
    SV_Refuse(from, Com_TempFormat("print\nServer uses protocol version %i (yours is %i).\n",
                                   PROTOCOL_CURRENT, version));
    Com_DPrintf("    rejected connect from version %i\n", version);
    return;
  }
  const char *qportText = Info_ValueForKey(userinfo, "qport");
  if (!qportText[0]) {
    SV_Refuse(from, "print\nMissing qport in userinfo.\n");
    return;
  }
  // Kept to 16 bits, so 65537 becomes 1. The slot search compares the reduced number.
  const int qport = atoi(qportText) & 0xffff;
  int longCommands = 0;
  int compat = 0;
  if (version == PROTOCOL_CURRENT) {
    // Any non-empty "client" value turns this on, and only for the current protocol.
    longCommands = Info_ValueForKey(userinfo, "client")[0] ? 1 : 0;
  } else {
    compat = 1;
  }
  // These four keys serve the handshake only and are taken out, so neither the slot's user info
  // nor the game module sees them.
  Info_RemoveKey(userinfo, "challenge");
  Info_RemoveKey(userinfo, "qport");
  Info_RemoveKey(userinfo, "protocol");
  Info_RemoveKey(userinfo, "client");
  if (!Info_SetValueForKey(userinfo, sizeof(userinfo), "ip",
                           local ? "localhost" : NET_AdrToString(from))) {
    SV_Refuse(from,
              "print\nUserinfo string length exceeded.  Try removing setu cvars from your "
              "config.\n");
    return;
  }
  char tld[8] = "";
  if (Cvar_VariableIntegerValue("sv_clientTLD")) {
    SV_CountryForAddress(from, tld, sizeof(tld));
  }
  // Written even when it is empty, so a country the client claims for itself does not stay. The
  // filters run after this, because they are given the user info with the server's own "ip" and
  // "tld" in it.
  Info_SetValueForKey(userinfo, sizeof(userinfo), "tld", tld);
  const char *refusal = SV_FilterRefusal(userinfo, from);
  if (refusal[0]) {
    NET_OutOfBandPrint(NETSRC_SERVER, from, "print\n%s\n", refusal);
    Com_DPrintf("Engine rejected a connection: %s.\n", refusal);
    return;
  }
  SV_RefundAddressToken(from, 1000);
  bool stop = false;
  serverClient_t *cl = SV_ChooseSlot(from, qport, userinfo, local, &stop);
  if (stop || !cl) {
    return;
  }
  // The slot may be taken over from a live connection: release what it held first.
  SV_FreeClient(cl);
  memset(cl, 0, sizeof(*cl));
  // Clearing set this to null. An empty queue needs its tail to point at its own head, or the
  // first packet added would have nowhere to go.
  cl->queueTail = &cl->queueHead;
  cl->compat = compat;
  cl->challenge = challenge;
  // Fills in the remote address, which SV_ApplyUserinfo reads to tell bots, local players and
  // others apart. It must therefore come before that call.
  Netchan_Setup(NETSRC_SERVER, &cl->netchan, from, qport, challenge, compat != 0);
  Y_strncpyz(cl->userinfo, userinfo, sizeof(cl->userinfo));
  cl->longCommands = longCommands;
  Y_strncpyz(cl->tld, tld, sizeof(cl->tld));
  cl->countryName = SV_CountryName(tld);
  SV_ApplyUserinfo(cl, true, false);
  const bool withTLD = Cvar_VariableIntegerValue("sv_clientTLD") != 0;
  int32_t noted[MAX_CLIENTS_LIMIT];
  if (withTLD) {
    // Taken before the module call, during which the join messages are queued.
    // SV_AmendJoinMessages needs these numbers to find them.
    for (int i = 0; i < SV_ClientCount() && i < MAX_CLIENTS_LIMIT; i++) {
      noted[i] = svs.clients[i].reliableSequence;
    }
  }
  const int slot = (int)(cl - svs.clients);
  // The 1 marks a first connection and the 0 a person, not a bot. Without a module the client is
  // accepted.
  const intptr_t denied = gvm ? VM_Call(gvm, 3, GE_CLIENT_CONNECT, slot, 1, 0) : 0;
  if (denied) {
    const char *text = (const char *)SV_GameDataPointer(denied);
    char reason[MAX_STRING_CHARS];
    Y_strncpyz(reason, text ? text : "", sizeof(reason));
    NET_OutOfBandPrint(NETSRC_SERVER, from, "print\n%s\n", reason);
    Com_DPrintf("Game rejected a connection: %s.\n", reason);
    // The slot goes straight back to free. The client never got in, so there is no zombie time to
    // wait out.
    cl->state = CS_FREE;
    return;
  }
  if (withTLD) {
    SV_AmendJoinMessages(noted, cl);
  }
  NET_OutOfBandPrint(NETSRC_SERVER, from, "connectResponse %d", challenge);
  Com_DPrintf("Going from CS_FREE to CS_CONNECTED for %s\n", cl->name);
  cl->state = CS_CONNECTED;
  cl->lastPacketTime = svs.time;
  cl->lastConnectTime = svs.time;
  cl->lastDisconnectTime = svs.time;
  cl->lastSnapshotTime = svs.time - 9999;
  SV_ForgiveAddressPenalty(from, 1000);
  cl->justConnected = 1;
  cl->gamestateMessageNum = -1;
  const int connected = SV_ConnectedCount();
  // The server list hears of the change when the first player arrives and when the last slot fills
  // up.
  if (connected == 1 || connected == SV_ClientCount()) {
    SV_RequestHeartbeat();
  }
}

// ---------------------------------------------------------------- leaving

static bool SV_AnyConnected(void) { return SV_ConnectedCount() > 0; }

// The part of a drop both forms share: the slot's resources go, the players are told
// (broadcast, when given), the module lets go of the entity, the client gets its
// disconnect text (when given) and the slot becomes a zombie (a bot's is freed).
// False when the slot was a zombie already.
static bool SV_DropClient(serverClient_t *drop, const char *broadcast, const char *disconnect,
                          bool heartbeat) {
  if (drop->state == CS_ZOMBIE) {
    return false;
  }
  const bool isBot = drop->netchan.remoteAddress.type == ADR_BOT;
  // The slot's name is cleared further down but is still needed for the messages, so it is copied.
  char name[32];
  Y_strncpyz(name, drop->name, sizeof(name));
  SV_FreeClient(drop);
  const int num = (int)(drop - svs.clients);
  if (broadcast) {
    SV_SendReliableText(nullptr, Com_TempFormat("print \"%s^7 %s\n\"", name, broadcast));
  }
  // The module is told while the slot still has its name and user info, which are cleared only
  // after the call.
  if (gvm) {
    VM_Call(gvm, 1, GE_CLIENT_DISCONNECT, num);
  }
  if (disconnect) {
    SV_SendReliableText(drop, Com_TempFormat("disconnect \"%s\"", disconnect));
  }
  drop->userinfo[0] = '\0';
  drop->name[0] = '\0';
  // A bot has no remote end that must still receive the disconnect text, so its slot can be used
  // again at once.
  if (isBot) {
    SV_BotFreeClient(num);
    drop->state = CS_FREE;
  } else {
    Com_DPrintf("Going to CS_ZOMBIE for %s\n", name);
    drop->state = CS_ZOMBIE;
  }
  drop->gentity = nullptr;
  // Checked after the state has changed, so the leaving player no longer counts and the last one
  // to go triggers the heartbeat.
  if (heartbeat && !SV_AnyConnected()) {
    SV_RequestHeartbeat();
  }
  return true;
}

// One text serves as both the broadcast and the client's own disconnect message. With null the
// client leaves without either, and no heartbeat is asked for. The disconnect time set here is
// what SV_ChooseSlot compares between free slots, and a slot that was a zombie already keeps its
// old one.
void SV_DisconnectClient(serverClient_t *drop, const char *reason) {
  if (SV_DropClient(drop, reason, reason, reason != nullptr)) {
    drop->justConnected = 0;
    drop->lastDisconnectTime = svs.time;
  }
}

// For drops where the players and the client read different texts. An empty or null message means
// no broadcast, while a null reason still sends the client a disconnect with an empty text. Unlike
// SV_DisconnectClient, it leaves justConnected and lastDisconnectTime as they were.
void SV_DisconnectClientWithReason(serverClient_t *drop, const char *message,
                                   const char *reason) {
  SV_DropClient(drop, message && message[0] ? message : nullptr, reason ? reason : "", true);
}
