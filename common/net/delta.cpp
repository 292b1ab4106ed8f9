// Delta coding of the three records that make up almost all game traffic: user
// commands (keyed), entity states and player states, each against a copy both ends hold.
#include <cstring>

#include "common/net/net.h"

// ---------------------------------------------------------------- field tables
// One row: the field's name (debug printing), its byte offset, its width: 0 a float,
// n > 0 an unsigned integer of n bits, n < 0 a signed one of -n bits.
typedef struct {
  const char *name;
  int offset;
  int bits;
} netField_t;

// Takes the printed name and the offset from one token, so the two cannot disagree; nested members
// and array elements work as well.
#define NETF(f, b) {#f, static_cast<int>(offsetof(entityState_t, f)), b}

// Transmission order: most often changed first, so the count of rows sent stays small.
static const netField_t entityStateFields[] = {
    NETF(pos.trTime, 32),     NETF(pos.trBase[0], 0),   NETF(pos.trBase[1], 0),
    NETF(pos.trDelta[0], 0),  NETF(pos.trDelta[1], 0),  NETF(pos.trBase[2], 0),
    NETF(apos.trBase[1], 0),  NETF(pos.trDelta[2], 0),  NETF(apos.trBase[0], 0),
    NETF(event, 10),          NETF(angles2[1], 0),      NETF(eType, 8),
    NETF(torsoAnim, 8),       NETF(eventParm, 8),       NETF(legsAnim, 8),
    NETF(groundEntityNum, MAX_GENTITYBITS),             NETF(pos.trType, 8),
    NETF(eFlags, 19),         NETF(otherEntityNum, MAX_GENTITYBITS),
    NETF(weapon, 8),          NETF(clientNum, 8),       NETF(angles[1], 0),
    NETF(pos.trDuration, 32), NETF(apos.trType, 8),     NETF(origin[0], 0),
    NETF(origin[1], 0),       NETF(origin[2], 0),       NETF(solid, 24),
    NETF(powerups, MAX_POWERUPS),                       NETF(modelindex, 8),
    NETF(otherEntityNum2, MAX_GENTITYBITS),             NETF(loopSound, 8),
    NETF(generic1, 8),        NETF(origin2[2], 0),      NETF(origin2[0], 0),
    NETF(origin2[1], 0),      NETF(modelindex2, 8),     NETF(angles[0], 0),
    NETF(time, 32),           NETF(apos.trTime, 32),    NETF(apos.trDuration, 32),
    NETF(apos.trBase[2], 0),  NETF(apos.trDelta[0], 0), NETF(apos.trDelta[1], 0),
    NETF(apos.trDelta[2], 0), NETF(time2, 32),          NETF(angles[2], 0),
    NETF(angles2[0], 0),      NETF(angles2[2], 0),      NETF(constantLight, 32),
    NETF(frame, 16),
};
#undef NETF
// Also the upper limit for a received row count. That count travels in 8 bits, so the table must
// stay below 256 rows. Row order is part of the message format: both ends must have the same
// table.
#define NUM_ENTITY_FIELDS 51
static_assert(sizeof(entityStateFields) / sizeof(entityStateFields[0]) == NUM_ENTITY_FIELDS,
              "entity field table");

#define PSF(f, b) {#f, static_cast<int>(offsetof(playerState_t, f)), b}

static const netField_t playerStateFields[] = {
    PSF(commandTime, 32),      PSF(origin[0], 0),         PSF(origin[1], 0),
    PSF(bobCycle, 8),          PSF(velocity[0], 0),       PSF(velocity[1], 0),
    PSF(viewangles[1], 0),     PSF(viewangles[0], 0),     PSF(weaponTime, -16),
    PSF(origin[2], 0),         PSF(velocity[2], 0),       PSF(legsTimer, 8),
    PSF(pm_time, -16),         PSF(eventSequence, 16),    PSF(torsoAnim, 8),
    PSF(movementDir, 4),       PSF(events[0], 8),         PSF(legsAnim, 8),
    PSF(events[1], 8),         PSF(pm_flags, 16),         PSF(groundEntityNum, MAX_GENTITYBITS),
    PSF(weaponstate, 4),       PSF(eFlags, 16),           PSF(externalEvent, 10),
    PSF(gravity, 16),          PSF(speed, 16),            PSF(delta_angles[1], 16),
    PSF(externalEventParm, 8), PSF(viewheight, -8),       PSF(damageEvent, 8),
    PSF(damageYaw, 8),         PSF(damagePitch, 8),       PSF(damageCount, 8),
    PSF(generic1, 8),          PSF(pm_type, 8),           PSF(delta_angles[0], 16),
    PSF(delta_angles[2], 16),  PSF(torsoTimer, 12),       PSF(eventParms[0], 8),
    PSF(eventParms[1], 8),     PSF(clientNum, 8),         PSF(weapon, 5),
    PSF(viewangles[2], 0),     PSF(grapplePoint[0], 0),   PSF(grapplePoint[1], 0),
    PSF(grapplePoint[2], 0),   PSF(jumppad_ent, MAX_GENTITYBITS),
    PSF(loopSound, 16),
};
#undef PSF
#define NUM_PLAYER_FIELDS 48
static_assert(sizeof(playerStateFields) / sizeof(playerStateFields[0]) == NUM_PLAYER_FIELDS,
              "player state field table");

// A float that is a whole number in this range travels in 13 bits as n + bias.
#define FLOAT_INT_BITS 13
// 4096, half of the 13-bit range: -4096 travels as 0, 0 as 4096 and 4095 as 8191.
#define FLOAT_INT_BIAS (1 << (FLOAT_INT_BITS - 1))

// The user-command key's hash: its fixed offset and fold shifts, the same in every
// program that speaks the protocol.
#define HASHKEY_OFFSET 131
#define HASHKEY_SHIFT1 11
#define HASHKEY_SHIFT2 21

// The zero records stand in as the base when a caller has no earlier state. Static storage clears
// them and nothing here writes to them; a change would have to be identical at both ends.
static struct {
  cvar_t *shownet;  // the client's "cl_shownet"; the dedicated program has none
  entityState_t zeroEntity;
  playerState_t zeroPlayer;
} deltas;

static inline int32_t Delta_Word(const void *record, int offset) {
  int32_t v;
  memcpy(&v, static_cast<const byte *>(record) + offset, 4);
  return v;
}

static inline void Delta_SetWord(void *record, int offset, int32_t v) {
  memcpy(static_cast<byte *>(record) + offset, &v, 4);
}

// Reinterprets the bits and converts nothing: 0x3f800000 becomes 1.0.
static inline float Delta_AsFloat(int32_t v) {
  float f;
  memcpy(&f, &v, 4);
  return f;
}

static inline int32_t Delta_FromFloat(float f) {
  int32_t v;
  memcpy(&v, &f, 4);
  return v;
}

// True when f is a whole number n with -4096 <= n <= 4095 (NaN is not).
static inline bool Delta_SmallWholeFloat(float f, int *n) {
  // The range test comes before the cast because converting a float outside the int range is
  // undefined. It is phrased positively so that NaN, which fails every comparison, is turned away
  // too.
  if (!(f >= -static_cast<float>(FLOAT_INT_BIAS) && f <= static_cast<float>(FLOAT_INT_BIAS - 1))) {
    return false;
  }
  const int i = static_cast<int>(f);
  // A fraction is lost in the cast, so 2.5 comes back as 2.0 and fails. -0.0 passes with n = 0 and
  // loses its sign.
  if (static_cast<float>(i) != f) {
    return false;
  }
  *n = i;
  return true;
}

// Debug printing of parsed deltas is the client's; the cvar is looked up until it exists.
static int Delta_ShowNet(void) {
  if (!deltas.shownet) {
    deltas.shownet = Cvar_FindVar("cl_shownet");
    if (!deltas.shownet) {
      return 0;
    }
  }
  // The entity reader prints at 2 and above or at -1, the player state reader at 2 and above or at
  // -2; 4 adds the names of the player arrays.
  return deltas.shownet->integer;
}

static void Delta_PrintField(const netField_t *field, int32_t word) {
  if (field->bits == 0) {
    Com_Printf("%s:%f ", field->name, static_cast<double>(Delta_AsFloat(word)));
  } else {
    Com_Printf("%s:%i ", field->name, word);
  }
}

// ---------------------------------------------------------------- user commands
int MSG_HashKey(const char *string, int maxlen) {
  if (!string || maxlen <= 0) {
    return 0;
  }
  // Each character is weighted by its position, so the same letters in another order usually give
  // another sum. For "ab": 97 * 131 + 98 * 132 = 25643; the shifts give 12 and 0, and 25643 ^ 12 =
  // 25639. Unsigned arithmetic lets long strings wrap without undefined behaviour.
  uint32_t hash = 0;
  for (int i = 0; i < maxlen && string[i]; i++) {
    uint32_t c = static_cast<byte>(string[i]);
    // These characters count as '.', so a text in which they have been replaced by '.' gives the
    // same key.
    if (c >= 0x80 || c == '%') {
      c = '.';
    }
    hash += c * static_cast<uint32_t>(i + HASHKEY_OFFSET);
  }
  hash ^= (hash >> HASHKEY_SHIFT1) ^ (hash >> HASHKEY_SHIFT2);
  return static_cast<int>(hash);
}

// One bit tells whether the value changed; only a changed value follows, mixed with the key. The
// comparison uses the plain values, so an unchanged field costs one bit whatever the key is.
static void Delta_WriteKeyed(msg_t *msg, int key, int oldV, int newV, int bits) {
  if (oldV == newV) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  MSG_WriteBits(msg, newV ^ key, bits);
}

static int Delta_ReadKeyed(msg_t *msg, int key, int oldV, int bits) {
  if (!MSG_ReadBits(msg, 1)) {
    return oldV;
  }
  // The key is wider than the field, so its upper bits must be masked off again. Value 5 with key
  // 0x1234 travels in 8 bits as 0x31; 0x31 ^ 0x1234 is 0x1205, and the mask leaves 5. The shift
  // needs bits to stay below 31.
  return (MSG_ReadBits(msg, bits) ^ key) & ((1 << bits) - 1);
}

// The movement values cover -127..127; -128 would not mirror.
static inline int8_t Delta_Move(int v) {
  // The cast keeps the low byte and its sign, which also drops the upper bits of the key: 0x12fb
  // becomes -5.
  const int8_t m = static_cast<int8_t>(v);
  return m == -128 ? static_cast<int8_t>(-127) : m;
}

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to) {
  // Unsigned subtraction turns a step back in time into a huge number, so it takes the full 32-bit
  // form. From 1000 to 1050 sends 50 in 8 bits; from 1000 to 990 sends the whole time.
  const uint32_t dt = static_cast<uint32_t>(to->serverTime) - static_cast<uint32_t>(from->serverTime);
  if (dt < 256) {
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, static_cast<int>(dt), 8);
  } else {
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, to->serverTime, 32);
  }
  // A command that differs only in time ends after this one bit, and the reader keeps the old
  // values for the rest.
  if (from->angles[0] == to->angles[0] && from->angles[1] == to->angles[1] &&
      from->angles[2] == to->angles[2] && from->buttons == to->buttons &&
      from->weapon == to->weapon && from->forwardmove == to->forwardmove &&
      from->rightmove == to->rightmove && from->upmove == to->upmove) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  // The time is part of the key, so equal inputs look different from one command to the next. The
  // reader can only rebuild the key because the time was sent before any keyed field.
  key ^= to->serverTime;
  Delta_WriteKeyed(msg, key, from->angles[0], to->angles[0], 16);
  Delta_WriteKeyed(msg, key, from->angles[1], to->angles[1], 16);
  Delta_WriteKeyed(msg, key, from->angles[2], to->angles[2], 16);
  Delta_WriteKeyed(msg, key, from->forwardmove, to->forwardmove, 8);
  Delta_WriteKeyed(msg, key, from->rightmove, to->rightmove, 8);
  Delta_WriteKeyed(msg, key, from->upmove, to->upmove, 8);
  Delta_WriteKeyed(msg, key, from->buttons, to->buttons, 16);
  Delta_WriteKeyed(msg, key, from->weapon, to->weapon, 8);
}

void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to) {
  const usercmd_t old = *from;  // from and to may be one record
  usercmd_t cmd = old;
  if (MSG_ReadBits(msg, 1)) {
    cmd.serverTime = static_cast<int32_t>(static_cast<uint32_t>(old.serverTime) +
                                          static_cast<uint32_t>(MSG_ReadBits(msg, 8)));
  } else {
    cmd.serverTime = MSG_ReadBits(msg, 32);
  }
  if (MSG_ReadBits(msg, 1)) {
    key ^= cmd.serverTime;
    cmd.angles[0] = Delta_ReadKeyed(msg, key, old.angles[0], 16);
    cmd.angles[1] = Delta_ReadKeyed(msg, key, old.angles[1], 16);
    cmd.angles[2] = Delta_ReadKeyed(msg, key, old.angles[2], 16);
    // The moves are read by hand because Delta_ReadKeyed returns an unsigned value; Delta_Move
    // restores the sign. The bits consumed are the same, one flag and then 8.
    if (MSG_ReadBits(msg, 1)) {
      cmd.forwardmove = Delta_Move(MSG_ReadBits(msg, 8) ^ key);
    }
    if (MSG_ReadBits(msg, 1)) {
      cmd.rightmove = Delta_Move(MSG_ReadBits(msg, 8) ^ key);
    }
    if (MSG_ReadBits(msg, 1)) {
      cmd.upmove = Delta_Move(MSG_ReadBits(msg, 8) ^ key);
    }
    cmd.buttons = Delta_ReadKeyed(msg, key, old.buttons, 16);
    cmd.weapon = static_cast<uint8_t>(Delta_ReadKeyed(msg, key, old.weapon, 8));
  }
  *to = cmd;
}

// ---------------------------------------------------------------- entity states
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to,
                          bool force) {
  // A null to means removal: the number and a single 1 bit. If from is null as well, there was
  // nothing to remove and nothing is written.
  if (!to) {
    if (from) {
      MSG_WriteBits(msg, from->number, MAX_GENTITYBITS);
      MSG_WriteBits(msg, 1, 1);
    }
    return;
  }
  if (to->number < 0 || to->number >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
  }
  if (!from) {
    from = &deltas.zeroEntity;
  }
  // lc is one past the last changed row, found from the end, so the unchanged tail costs nothing.
  // The entity number is not a row and therefore never counts as a change.
  int lc = 0;
  for (int i = NUM_ENTITY_FIELDS - 1; i >= 0; i--) {
    const int off = entityStateFields[i].offset;
    if (Delta_Word(from, off) != Delta_Word(to, off)) {
      lc = i + 1;
      break;
    }
  }
  if (lc == 0) {
    // Without force an unchanged entity leaves no trace in the message. With it the number is
    // followed by two 0 bits, for not removed and not changed.
    if (force) {
      MSG_WriteBits(msg, to->number, MAX_GENTITYBITS);
      MSG_WriteBits(msg, 0, 1);
      MSG_WriteBits(msg, 0, 1);
    }
    return;
  }
  MSG_WriteBits(msg, to->number, MAX_GENTITYBITS);
  MSG_WriteBits(msg, 2, 2);  // 0 (not removed), then 1 (changed)
  MSG_WriteBits(msg, lc, 8);
  // Raw bits below a byte go out lowest first, so up to 7 flag bits written one by one
  // equal one write of their value: gather them.
  uint32_t pend = 0;
  // Gathered flags must go out before any wider value, or the reader would meet the bits in the
  // wrong order; hence the flush ahead of each such write.
  int npend = 0;
  auto flush = [&]() {
    if (npend) {
      MSG_WriteBits(msg, (int)pend, npend);
      pend = 0;
      npend = 0;
    }
  };
  auto bit = [&](uint32_t b) {
    pend |= b << npend;
    if (++npend == 7) flush();
  };
  // Example: only pos.trBase[0] changes, to 100.0. It is the second row, so lc is 2. The flags are
  // 0 (first row same), 1 (changed), 1 (not zero), 0 (small whole number), gathered as the value 6
  // in 4 bits, followed by 100 + 4096 = 4196 in 13 bits.
  for (int i = 0; i < lc; i++) {
    const netField_t *field = &entityStateFields[i];
    const int32_t oldW = Delta_Word(from, field->offset);
    const int32_t newW = Delta_Word(to, field->offset);
    if (oldW == newW) {
      bit(0);
      continue;
    }
    bit(1);
    if (field->bits == 0) {
      const float f = Delta_AsFloat(newW);
      int n;
      if (!(f < 0.0f || f > 0.0f)) {  // 0.0, -0.0 and NaN alike
        bit(0);
      } else if (Delta_SmallWholeFloat(f, &n)) {
        bit(1);
        bit(0);
        flush();
        MSG_WriteBits(msg, n + FLOAT_INT_BIAS, FLOAT_INT_BITS);
      } else {
        bit(1);
        bit(1);
        flush();
        MSG_WriteBits(msg, newW, 32);
      }
    } else if (newW == 0) {
      // A changed integer that became zero needs no value, just this flag.
      bit(0);
    } else {
      bit(1);
      flush();
      MSG_WriteBits(msg, newW, field->bits);
    }
  }
  // The last row may end in flags alone, for instance when its new value is zero; without this
  // call they would be lost.
  flush();
}

// The entity number has already been read by the caller and is passed in, so reading starts at the
// removal bit. The branches mirror MSG_WriteDeltaEntity bit for bit, and a change to one needs the
// same change in the other.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number) {
  if (number < 0 || number >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "Bad delta entity number: %i", number);
  }
  if (!from) {
    from = &deltas.zeroEntity;
  }
  const int startBit = msg->bit;
  const int show = Delta_ShowNet();
  const bool print = show >= 2 || show == -1;

  if (MSG_ReadBits(msg, 1) == 1) {
    // A removed entity is left as a cleared record whose number is ENTITYNUM_NONE, and that number
    // is how a caller can recognise it.
    memset(to, 0, sizeof(*to));
    to->number = ENTITYNUM_NONE;
    if (print) {
      Com_Printf("%3i: #%-3i remove\n", msg->readcount, number);
    }
    return;
  }
  if (MSG_ReadBits(msg, 1) == 0) {
    if (to != from) {
      *to = *from;
    }
    to->number = number;
    return;
  }
  const int lc = MSG_ReadBits(msg, 8);
  // Eight bits can carry up to 255, but the table has 51 rows, so a larger count would index past
  // its end. The second test catches a message that ended early. Both come before to is written.
  if (lc > NUM_ENTITY_FIELDS || msg->readcount > msg->cursize) {
    Com_Error(ERR_DROP, "invalid entityState field count");
  }
  if (print) {
    Com_Printf("%3i: #%-3i ", msg->readcount, number);
  }
  // Rows past lc keep from's values; with to and from one record they already do.
  if (to != from) {
    *to = *from;
  }
  // Set after the copy, which brings from's number along; no row carries it.
  to->number = number;
  for (int i = 0; i < lc; i++) {
    const netField_t *field = &entityStateFields[i];
    if (!MSG_ReadBits(msg, 1)) {
      continue;
    }
    int32_t w;
    if (field->bits == 0) {
      if (!MSG_ReadBits(msg, 1)) {
        w = Delta_FromFloat(0.0f);
      } else if (!MSG_ReadBits(msg, 1)) {
        // The reverse of the writer's bias: 4196 - 4096 gives 100.0.
        w = Delta_FromFloat(static_cast<float>(MSG_ReadBits(msg, FLOAT_INT_BITS) - FLOAT_INT_BIAS));
      } else {
        w = MSG_ReadBits(msg, 32);
      }
    } else if (!MSG_ReadBits(msg, 1)) {
      w = 0;
    } else {
      w = MSG_ReadBits(msg, field->bits);
    }
    Delta_SetWord(to, field->offset, w);
    if (print) {
      Delta_PrintField(field, w);
    }
  }
  if (print) {
    Com_Printf(" (%i bits)\n", msg->bit - startBit);
  }
}

// ---------------------------------------------------------------- player states
static int Delta_ArrayMask(const int32_t *a, const int32_t *b) {
  // Bit i is set when element i differs: changes in elements 0 and 3 give 1 + 8 = 9. Both arrays
  // must have at least 16 elements.
  int mask = 0;
  for (int i = 0; i < 16; i++) {
    if (a[i] != b[i]) {
      mask |= 1 << i;
    }
  }
  return mask;
}

static void Delta_WriteArray(msg_t *msg, int mask, const int32_t *values, int bits) {
  if (!mask) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  // The mask comes first, then the flagged values in rising index order, so the reader can place
  // each one without an index.
  MSG_WriteBits(msg, mask, 16);
  for (int i = 0; i < 16; i++) {
    if (mask & (1 << i)) {
      MSG_WriteBits(msg, values[i], bits);
    }
  }
}

void MSG_WriteDeltaPlayerState(msg_t *msg, const playerState_t *from, const playerState_t *to) {
  // Unlike an entity, a player state is always written: with no change it is a row count of 0 and
  // a 0 bit for the arrays, 9 bits in all.
  if (!from) {
    from = &deltas.zeroPlayer;
  }
  int lc = 0;
  for (int i = NUM_PLAYER_FIELDS - 1; i >= 0; i--) {
    const int off = playerStateFields[i].offset;
    if (Delta_Word(from, off) != Delta_Word(to, off)) {
      lc = i + 1;
      break;
    }
  }
  MSG_WriteBits(msg, lc, 8);
  for (int i = 0; i < lc; i++) {
    const netField_t *field = &playerStateFields[i];
    const int32_t oldW = Delta_Word(from, field->offset);
    const int32_t newW = Delta_Word(to, field->offset);
    if (oldW == newW) {
      MSG_WriteBits(msg, 0, 1);
      continue;
    }
    MSG_WriteBits(msg, 1, 1);
    if (field->bits == 0) {
      int n;
      // There is no zero flag here as in the entity code: 0.0 travels as 4096 in 13 bits, and this
      // first bit already chooses between the small and the raw form. The two row formats cannot
      // share a reader.
      if (Delta_SmallWholeFloat(Delta_AsFloat(newW), &n)) {
        MSG_WriteBits(msg, 0, 1);
        MSG_WriteBits(msg, n + FLOAT_INT_BIAS, FLOAT_INT_BITS);
      } else {
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, newW, 32);
      }
    } else {
      // A changed integer is sent at its full width even when it is zero.
      MSG_WriteBits(msg, newW, field->bits);
    }
  }

  const int statsbits = Delta_ArrayMask(from->stats, to->stats);
  const int persistantbits = Delta_ArrayMask(from->persistant, to->persistant);
  const int ammobits = Delta_ArrayMask(from->ammo, to->ammo);
  const int powerupbits = Delta_ArrayMask(from->powerups, to->powerups);
  // One shared bit covers all four arrays, so the frequent case of no change costs 1 bit instead
  // of 4.
  if (!statsbits && !persistantbits && !ammobits && !powerupbits) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  // The order and the widths, 16 bits for three arrays and 32 for the powerups, must match the
  // calls in MSG_ReadDeltaPlayerState.
  Delta_WriteArray(msg, statsbits, to->stats, 16);
  Delta_WriteArray(msg, persistantbits, to->persistant, 16);
  Delta_WriteArray(msg, ammobits, to->ammo, 16);
  Delta_WriteArray(msg, powerupbits, to->powerups, 32);
}

static void Delta_ReadArray(msg_t *msg, int32_t *values, bool wide, const char *name, bool print) {
  // A 0 bit leaves the values copied from the base state in place.
  if (!MSG_ReadBits(msg, 1)) {
    return;
  }
  if (print) {
    Com_Printf("%s ", name);
  }
  const int mask = MSG_ReadBits(msg, 16);
  for (int i = 0; i < 16; i++) {
    if (mask & (1 << i)) {
      // wide must agree with the width the writer used, 32 bits or 16; a mismatch would shift
      // everything read after it.
      values[i] = wide ? MSG_ReadLong(msg) : MSG_ReadShort(msg);
    }
  }
}

void MSG_ReadDeltaPlayerState(msg_t *msg, const playerState_t *from, playerState_t *to) {
  if (!from) {
    from = &deltas.zeroPlayer;
  }
  const int startBit = msg->bit;
  const int show = Delta_ShowNet();
  const bool print = show >= 2 || show == -2;
  if (print) {
    Com_Printf("%3i: playerstate ", msg->readcount);
  }
  const int lc = MSG_ReadBits(msg, 8);
  // Guards the 48-row table in the same way as the entity reader, and also stops on a message that
  // has run out.
  if (lc > NUM_PLAYER_FIELDS || msg->readcount > msg->cursize) {
    Com_Error(ERR_DROP, "invalid playerState field count");
  }
  // Only a state that will be parsed is touched.
  if (to != from) {
    *to = *from;
  }
  for (int i = 0; i < lc; i++) {
    const netField_t *field = &playerStateFields[i];
    if (!MSG_ReadBits(msg, 1)) {
      continue;
    }
    int32_t w;
    if (field->bits == 0) {
      // Here 0 means the 13-bit form and 1 the raw word, with no zero flag before it.
      if (!MSG_ReadBits(msg, 1)) {
        w = Delta_FromFloat(static_cast<float>(MSG_ReadBits(msg, FLOAT_INT_BITS) - FLOAT_INT_BIAS));
      } else {
        w = MSG_ReadBits(msg, 32);
      }
    } else {
      w = MSG_ReadBits(msg, field->bits);
    }
    // Stores the word by offset, whether it holds float bits or an integer; the row's width has
    // already decided how it was read.
    Delta_SetWord(to, field->offset, w);
    if (print) {
      Delta_PrintField(field, w);
    }
  }
  // Reached even with a row count of 0, since the writer sends this bit in every player state.
  if (MSG_ReadBits(msg, 1)) {
    const bool arrays = print && show == 4;
    Delta_ReadArray(msg, to->stats, false, "PS_STATS", arrays);
    Delta_ReadArray(msg, to->persistant, false, "PS_PERSISTANT", arrays);
    Delta_ReadArray(msg, to->ammo, false, "PS_AMMO", arrays);
    Delta_ReadArray(msg, to->powerups, true, "PS_POWERUPS", arrays);
  }
  if (print) {
    Com_Printf(" (%i bits)\n", msg->bit - startBit);
  }
}
