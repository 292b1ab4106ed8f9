// Console variables: the record table and its hash, registration and flag merging,
// setting with its rights, validation, module mirrors, info strings, the configuration
// writer and the cvar commands.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/core/common.h"
#include "common/files/files.h"

// Holds named text settings, each with a float and an int parsed from its text, in a fixed array
// whose records are also linked into one list and into hash chains. Cvar_Get creates a record or
// merges a new registration into it; after that its text is replaced only in Cvar_Set2, which
// checks rights, validates, and then stores the value or latches it for later. Commands from
// restricted sources are filtered before they reach that setter. Modules hold array positions as
// handles and compare change counters to refresh their own copies. Cvar_Init must run first,
// because it zeroes all of this shared state.
#define CVAR_HASH_SIZE 256
// Longest accepted name in characters, without the terminator; a name of exactly this length still
// passes.
#define CVAR_NAME_MAX 1022

// All state of the system in one block, so that Cvar_Init can reset it with a single memset.
typedef struct {
  // A record is free when its name is null. Records never move, because modules keep the position
  // as a handle and engine code keeps pointers.
  cvar_t indexes[MAX_CVARS];
  int indexCount;  // highest index used + 1; never decreases
  // Heads of the bucket chains, which run through hashNext and hashPrev.
  cvar_t *hashTable[CVAR_HASH_SIZE];
  // Head of the list of all live records. New ones go to the front, so the order is by name only
  // after Cvar_Sort.
  cvar_t *vars;
  // Set when a record is created. Removing one keeps the remaining order, so Cvar_Unset leaves
  // this alone.
  bool sortNeeded;
  // One flag for each group, raised by any change to a member and lowered by Cvar_ResetGroup.
  bool groupModified[CVG_MAX];
  // Kept as pointers so the rights checks need no lookup. Both are null until Cvar_Init has
  // registered them, hence the null tests where they are used.
  cvar_t *cheats;
  cvar_t *developer;
  // Result buffers of the two info string builders; each call overwrites the text returned by the
  // one before.
  char info[MAX_INFO_STRING];
  char bigInfo[BIG_INFO_STRING];
  // Holds the integer text made by Cvar_Validate. The next validation may overwrite it, so callers
  // copy the result at once.
  char validated[32];
} cvarState_t;

static cvarState_t cv;

// Union of the flags of all cvars changed so far. Bits are only added here, apart from the reset
// in Cvar_Init; whoever reacts to a bit has to clear it.
unsigned cvarModifiedFlags;

// Both flag sets that keep modules and servers away from a cvar.
#define CVAR_RESTRICTED (CVAR_PROTECTED | CVAR_PRIVATE)

// ---------------------------------------------------------------- helpers

static int Cvar_Hash(const char *name) {
  unsigned hash = 0;
  for (int i = 0; name[i]; i++) {
    // The signed cast gives bytes above 127 the same hash whether or not plain char is signed on
    // the platform.
    int c = (signed char)name[i];
    if (c >= 'A' && c <= 'Z') {
      c += 'a' - 'A';
    }
    hash += (unsigned)(c * (119 + i));
  }
  // The mask works as a modulus only while the table size is a power of two.
  return (int)(hash & (CVAR_HASH_SIZE - 1));
}

// Names are written without quotes into configuration lines and used as keys in info strings, so
// spaces, control characters, quotes, semicolons and backslashes would break the text around them.
// Bytes above 125 are refused as well.
static bool Cvar_ValidateName(const char *name) {
  size_t n = 0;
  for (const char *s = name; *s; s++, n++) {
    unsigned char c = (unsigned char)*s;
    if (c < 33 || c > 125 || c == '"' || c == '%' || c == ';' || c == '\\') {
      return false;
    }
  }
  return n <= CVAR_NAME_MAX;
}

// atoi without the undefined behaviour on overflow: out-of-range text saturates.
static int Cvar_Atoi(const char *s) {
  errno = 0;
  // strtoll itself saturates at the 64-bit limits, so the two tests below also catch text far too
  // long for any integer: "99999999999" gives INT_MAX. Text without leading digits gives 0, and
  // "12abc" gives 12.
  long long v = strtoll(s, nullptr, 10);
  if (v > INT_MAX) {
    return INT_MAX;
  }
  if (v < INT_MIN) {
    return INT_MIN;
  }
  return (int)v;
}

// A float converted to int, saturating instead of faulting on values out of range.
static int Cvar_FloatToInt(double f) {
  // NaN fails every comparison, so it would slip past both range tests and reach a cast that is
  // undefined for it.
  if (std::isnan(f)) {
    return 0;
  }
  if (f >= 2147483647.0) {
    return INT_MAX;
  }
  if (f <= -2147483648.0) {
    return INT_MIN;
  }
  return (int)f;
}

// Accepts an optional minus and then digits only: "-5" passes, while "-", "+5" and "5.0" do not.
static bool Cvar_IsIntegral(const char *s) {
  if (*s == '-') {
    s++;
  }
  if (!*s) {
    return false;
  }
  for (; *s; s++) {
    if (*s < '0' || *s > '9') {
      return false;
    }
  }
  return true;
}

// Must follow every change of the text, or the cached numbers go stale. The two are parsed
// separately from the text, so "0.9" has the integer 0 and is not rounded.
static void Cvar_Derive(cvar_t *var) {
  var->value = Y_atof(var->string);
  var->integer = Cvar_Atoi(var->string);
}

// Clears the pointer too, so freeing twice or freeing an unset field does nothing.
static void Cvar_FreeString(char **s) {
  if (*s) {
    Z_Free(*s);
    *s = nullptr;
  }
}

// Replaces *field by a copy of value (copied before the old text is freed, since value
// may point into it).
static void Cvar_ReplaceString(char **field, const char *value) {
  char *copy = Z_CopyString(value);
  Cvar_FreeString(field);
  *field = copy;
}

// Takes any text, valid as a name or not, and ignores case. Null gives null, so callers can pass a
// name on unchecked.
cvar_t *Cvar_FindVar(const char *var_name) {
  if (!var_name) {
    return nullptr;
  }
  for (cvar_t *var = cv.hashTable[Cvar_Hash(var_name)]; var; var = var->hashNext) {
    if (!Y_stricmp(var_name, var->name)) {
      return var;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- validation

// The value the validator allows for value; prints why it differs when warn is set.
static const char *Cvar_Validate(cvar_t *var, const char *value, bool warn) {
  if (!var->validator || !value) {
    return value;
  }
  char msg[MAXPRINTMSG];
  msg[0] = 0;
  const char *result = value;
  bool changed = false;

  // Text that is no number at all falls back to the default, whereas a number of the wrong kind or
  // size is corrected to the nearest rule below.
  if (var->validator == CV_FLOAT || var->validator == CV_INTEGER) {
    if (!Y_isanumber(value)) {
      if (warn) {
        Com_Printf("WARNING: cvar '%s' must be numeric, setting to '%s'\n", var->name,
                   var->resetString);
      }
      return var->resetString;
    }
    if (var->validator == CV_INTEGER) {
      bool integral = Cvar_IsIntegral(value);
      int number = Cvar_Atoi(value);
      // The fraction is cut first and the bounds are tested on the cut number. With bounds 0 and
      // 10, "3.7" becomes "3", while "12.5" is cut to 12 and then replaced by "10", and the
      // warning names both reasons.
      if (!integral) {
        Com_sprintf(msg, sizeof(msg), "WARNING: cvar '%s' must be integral", var->name);
        Com_sprintf(cv.validated, sizeof(cv.validated), "%i", number);
        result = cv.validated;
        changed = true;
      }
      const char *bound = nullptr;
      const char *which = nullptr;
      // Bounds are kept as text and parsed on each check. A missing bound leaves that side open.
      if (var->mins && Cvar_Atoi(var->mins) > number) {
        bound = var->mins;
        which = "min";
      } else if (var->maxs && Cvar_Atoi(var->maxs) < number) {
        bound = var->maxs;
        which = "max";
      }
      if (bound) {
        size_t l = strlen(msg);
        // Appends to the integral warning when there is one; otherwise the message is still empty
        // and is written whole just below.
        Com_sprintf(msg + l, (int)(sizeof(msg) - l), "%s is out of range (%s '%s')",
                    changed ? " and" : "", which, bound);
        if (!changed) {
          Com_sprintf(msg, sizeof(msg), "WARNING: cvar '%s' is out of range (%s '%s')",
                      var->name, which, bound);
        }
        // The bound's own text becomes the value, so it is stored exactly as it was given to
        // Cvar_CheckRange.
        result = bound;
        changed = true;
      }
    } else {
      float number = Y_atof(value);
      if (var->mins && Y_atof(var->mins) > number) {
        Com_sprintf(msg, sizeof(msg), "WARNING: cvar '%s' is out of range (min '%s')",
                    var->name, var->mins);
        result = var->mins;
        changed = true;
      } else if (var->maxs && Y_atof(var->maxs) < number) {
        Com_sprintf(msg, sizeof(msg), "WARNING: cvar '%s' is out of range (max '%s')",
                    var->name, var->maxs);
        result = var->maxs;
        changed = true;
      }
    }
    if (changed && warn) {
      Com_Printf("%s, setting to '%s'\n", msg, result);
    }
    return result;
  }

  if (var->validator == CV_FSPATH) {
    if (FS_IsBadDirName(value)) {
      // A bad path keeps the current value if that one is acceptable; only when it is bad too does
      // the default take over.
      if (var->string && !FS_IsBadDirName(var->string)) {
        if (warn) {
          Com_Printf("WARNING: cvar '%s' contains invalid patterns\n", var->name);
        }
        return var->string;
      }
      if (warn) {
        Com_Printf("WARNING: cvar '%s' contains invalid patterns, setting to '%s'\n", var->name,
                   var->resetString);
      }
      return var->resetString;
    }
  }
  return value;
}

// ---------------------------------------------------------------- registration

cvar_t *Cvar_Get(const char *var_name, const char *var_value, unsigned flags) {
  if (!var_name || !var_value) {
    Com_Error(ERR_FATAL, "Cvar_Get: NULL parameter");
  }
  if (!Cvar_ValidateName(var_name)) {
    Com_Printf("invalid cvar name string: %s\n", var_name);
    var_name = "BADNAME";
  }

  cvar_t *var = Cvar_FindVar(var_name);
  if (var) {
    const char *def = Cvar_Validate(var, var_value, false);
    char *validated = Z_CopyString(def);  // def may point into the record

    bool fromModule = (flags & CVAR_VM_CREATED) != 0;
    // The module mark survives only if both the old record and this call carry it. Once the engine
    // has registered a cvar, from either side of the merge, Cvar_Restart with unsetVM no longer
    // removes it.
    if (!(var->flags & CVAR_VM_CREATED) || !(flags & CVAR_VM_CREATED)) {
      var->flags &= ~CVAR_VM_CREATED;
      flags &= ~CVAR_VM_CREATED;
    }
    // The user set this cvar before any code registered it, so its default was just the user's
    // text. The registering code now supplies the real default, while the user's value stays.
    if (var->flags & CVAR_USER_CREATED) {
      var->flags &= ~CVAR_USER_CREATED;
      Cvar_ReplaceString(&var->resetString, validated);
      // The user could not have set such a cvar had it been registered first. Placing the default
      // in latchedString makes the block further down force it over the user's value.
      if ((flags & CVAR_ROM) ||
          ((flags & CVAR_DEVELOPER) && !(cv.developer && cv.developer->integer))) {
        Cvar_ReplaceString(&var->latchedString, validated);
      }
    }
    if (var->flags & CVAR_SERVER_CREATED) {
      if (!(flags & CVAR_SERVER_CREATED)) {
        var->flags &= ~CVAR_SERVER_CREATED;
      }
      // A module takes over a cvar that came from a server: the read-only mark goes and the
      // module's default becomes both the default and, through the latch below, the value. This
      // uses fromModule because the flag itself may have been cleared above.
      if (fromModule) {
        var->flags &= ~CVAR_ROM;
        Cvar_ReplaceString(&var->resetString, validated);
        Cvar_ReplaceString(&var->latchedString, validated);
      }
    } else {
      // A cvar that did not start as a server's cannot become one through a later registration.
      flags &= ~CVAR_SERVER_CREATED;
    }
    var->flags |= flags;

    if (!var->resetString[0]) {
      // A difference between two non-empty defaults is only reported; the first one stays.
      Cvar_ReplaceString(&var->resetString, validated);
    } else if (validated[0] && strcmp(var->resetString, validated)) {
      Com_DPrintf("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var_name,
                  var->resetString, validated);
    }
    Z_Free(validated);

    // This is where a latched change takes effect: the subsystem registers its cvars again on
    // restart. The text is detached first, since Cvar_Set2 would otherwise find it already pending
    // and return without applying it.
    if (var->latchedString) {
      char *s = var->latchedString;
      var->latchedString = nullptr;
      Cvar_SetEx(var_name, s, true);
      Z_Free(s);
    }
    cvarModifiedFlags |= flags;
    return var;
  }

  int index;
  // Takes the first free record, so places left by Cvar_Unset are used again before the used range
  // grows.
  for (index = 0; index < MAX_CVARS; index++) {
    if (!cv.indexes[index].name) {
      break;
    }
  }
  if (index >= MAX_CVARS) {
    // Error handling is already under way here, so raising another error is avoided and the caller
    // gets null.
    if (errorEntered) {
      return nullptr;
    }
    // A module or a server must not be able to end the program by registering names.
    if (flags & CVAR_VM_CREATED) {
      Com_Error(ERR_DROP, "Cvar_Get: too many cvars, cannot create \"%s\"", var_name);
    }
    if ((flags & CVAR_SERVER_CREATED) || Cmd_RestrictedSource()) {
      Com_Printf("^3WARNING: too many cvars, \"%s\" not created\n", var_name);
      return nullptr;
    }
    Com_Error(ERR_FATAL, "Error: Too many cvars, cannot create a new one!");
  }
  var = &cv.indexes[index];
  if (index >= cv.indexCount) {
    cv.indexCount = index + 1;
  }
  // Gives null strings and links to start from; the validator is unset, so the first value is
  // stored unchecked until Cvar_CheckRange is called.
  memset(var, 0, sizeof(*var));
  var->name = Z_CopyString(var_name);
  var->string = Z_CopyString(var_value);
  var->resetString = Z_CopyString(var_value);
  var->modified = true;
  // Starts at 1 while Cvar_Register gives mirrors -1, so a new mirror always sees a difference and
  // copies the value.
  var->modificationCount = 1;
  Cvar_Derive(var);
  var->validator = CV_NONE;
  var->group = CVG_NONE;
  var->flags = flags;

  var->next = cv.vars;
  var->prev = nullptr;
  if (cv.vars) {
    cv.vars->prev = var;
  }
  cv.vars = var;

  int hash = Cvar_Hash(var_name);
  // Stored so that Cvar_Unset can find the bucket after the name has been freed.
  var->hashIndex = hash;
  var->hashNext = cv.hashTable[hash];
  var->hashPrev = nullptr;
  if (cv.hashTable[hash]) {
    cv.hashTable[hash]->hashPrev = var;
  }
  cv.hashTable[hash] = var;

  cv.sortNeeded = true;
  cv.groupModified[CVG_NONE] = true;
  cvarModifiedFlags |= flags;
  return var;
}

// Replaces the validator and both bounds together. The bounds are copied, and CV_NONE removes them
// while leaving the value as it is.
void Cvar_CheckRange(cvar_t *var, const char *minVal, const char *maxVal, cvarValidator_t type) {
  if (!var) {
    return;
  }
  if ((int)type < CV_NONE || type >= CV_MAX) {
    Com_Printf("^3Invalid validation type %i for %s\n", (int)type, var->name);
    return;
  }
  Cvar_FreeString(&var->mins);
  Cvar_FreeString(&var->maxs);
  var->validator = type;
  if (type == CV_NONE) {
    return;
  }
  if (minVal) {
    var->mins = Z_CopyString(minVal);
  }
  if (maxVal) {
    var->maxs = Z_CopyString(maxVal);
  }
  // Sets the current value again so that the new rule applies to it at once. It is forced because
  // a read-only cvar must obey its range too. Passing the record's own text is fine, as the setter
  // copies it before freeing anything.
  Cvar_SetEx(var->name, var->string, true);
}

void Cvar_SetDescription(cvar_t *var, const char *var_description) {
  if (!var || !var_description || !var_description[0]) {
    return;
  }
  Cvar_ReplaceString(&var->description, var_description);
}

// A bad index is an error here, whereas the two functions below ignore it. The check is needed
// because the group later indexes groupModified without another test.
void Cvar_SetGroup(cvar_t *var, int group) {
  if (group < 0 || group >= CVG_MAX) {
    Com_Error(ERR_DROP, "Bad group index %i for %s", group, var ? var->name : "");
  }
  if (var) {
    var->group = group;
  }
}

int Cvar_CheckGroup(int group) {
  if (group < 0 || group >= CVG_MAX) {
    return 0;
  }
  return cv.groupModified[group];
}

// With resetModifiedFlags it also clears the modified mark of each member. It walks the array
// instead of the list, so free records have to be skipped by their null name.
void Cvar_ResetGroup(int group, bool resetModifiedFlags) {
  if (group < 0 || group >= CVG_MAX) {
    return;
  }
  cv.groupModified[group] = false;
  if (!resetModifiedFlags) {
    return;
  }
  for (int i = 0; i < cv.indexCount; i++) {
    cvar_t *var = &cv.indexes[i];
    if (var->name && var->group == group) {
      var->modified = false;
    }
  }
}

// CVAR_MODIFIED is added to the answer from the separate modified field, and CVAR_NONEXISTENT is
// the answer for an unknown name.
unsigned Cvar_Flags(const char *var_name) {
  cvar_t *var = Cvar_FindVar(var_name);
  if (!var) {
    return CVAR_NONEXISTENT;
  }
  return var->modified ? (var->flags | CVAR_MODIFIED) : var->flags;
}

void Cvar_CommandCompletion(void (*callback)(const char *s)) {
  for (cvar_t *var = cv.vars; var; var = var->next) {
    if (!(var->flags & CVAR_NOTABCOMPLETE)) {
      callback(var->name);
    }
  }
}

void Cvar_CompleteCvarName(const char *args, int argNum) {
  if (argNum != 2) {
    return;
  }
  // skip the command word
  const char *p = args;
  // Moves past the command word and the spaces after it, so completion sees only the partial cvar
  // name.
  while (*p && *p != ' ') {
    p++;
  }
  while (*p == ' ') {
    p++;
  }
  char buf[MAX_STRING_CHARS];
  Y_strncpyz(buf, p, sizeof(buf));
  Field_CompleteCommand(buf, false, true);
}

// ---------------------------------------------------------------- reading

float Cvar_VariableValue(const char *var_name) {
  cvar_t *var = Cvar_FindVar(var_name);
  return var ? var->value : 0;
}

int Cvar_VariableIntegerValue(const char *var_name) {
  cvar_t *var = Cvar_FindVar(var_name);
  return var ? var->integer : 0;
}

const char *Cvar_VariableString(const char *var_name) {
  cvar_t *var = Cvar_FindVar(var_name);
  return var ? var->string : "";
}

void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize) {
  Cvar_VariableStringBufferSafe(var_name, buffer, bufsize, 0);
}

// A cvar carrying any bit of flag reads as empty text, just like an unknown one, so the caller
// cannot tell a hidden cvar from a missing one. With flag 0 nothing is hidden.
void Cvar_VariableStringBufferSafe(const char *var_name, char *buffer, int bufsize,
                                   unsigned flag) {
  cvar_t *var = Cvar_FindVar(var_name);
  if (!var || (var->flags & flag)) {
    Y_strncpyz(buffer, "", bufsize);
  } else {
    Y_strncpyz(buffer, var->string, bufsize);
  }
}

// ---------------------------------------------------------------- setting

// The one setter. refused, when given, tells whether a rule turned the set down.
static cvar_t *Cvar_Set2(const char *var_name, const char *value, bool force, bool *refused) {
  if (refused) {
    *refused = false;
  }
  if (!var_name) {
    return nullptr;
  }
  if (!Cvar_ValidateName(var_name)) {
    Com_Printf("invalid cvar name string: %s\n", var_name);
    var_name = "BADNAME";
  }
  cvar_t *var = Cvar_FindVar(var_name);
  if (!var) {
    // Resetting an unknown cvar must not create it.
    if (!value) {
      return nullptr;
    }
    // A cvar made by an unforced set is marked as the user's, which lets a later Cvar_Get replace
    // its default and lets restart, trim and unset remove it.
    return Cvar_Get(var_name, value, force ? 0 : CVAR_USER_CREATED);
  }

  if (!force) {
    const char *why = nullptr;
    // The first matching rule supplies the message, so a read-only cheat cvar is reported as read
    // only.
    if (var->flags & CVAR_ROM) {
      why = "%s is read only.\n";
    } else if (var->flags & CVAR_INIT) {
      why = "%s is write protected.\n";
    } else if ((var->flags & CVAR_CHEAT) && !(cv.cheats && cv.cheats->integer)) {
      why = "%s is cheat protected.\n";
    } else if ((var->flags & CVAR_DEVELOPER) && !(cv.developer && cv.developer->integer)) {
      why = "%s can be set only in developer mode.\n";
    }
    if (why) {
      Com_Printf(why, var_name);
      if (refused) {
        *refused = true;
      }
      return var;
    }
  }

  if (!value) {
    value = var->resetString;
  }
  value = Cvar_Validate(var, value, true);
  // value may point into the record or a static buffer: keep a copy while we work
  char *newValue = Z_CopyString(value);

  // With "1" active and "2" pending, setting "1" cancels the pending change, setting "2" again
  // does nothing, and setting "3" goes on to replace the pending text.
  if ((var->flags & CVAR_LATCH) && var->latchedString) {
    if (!strcmp(newValue, var->string)) {
      Cvar_FreeString(&var->latchedString);
      Z_Free(newValue);
      return var;
    }
    if (!strcmp(newValue, var->latchedString)) {
      Z_Free(newValue);
      return var;
    }
  } else if (!strcmp(newValue, var->string)) {
    Z_Free(newValue);
    return var;
  }

  // Reached only when something really changes, so repeated sets of the same value do not trigger
  // the code that watches these flags.
  cvarModifiedFlags |= var->flags;
  // The new text waits in latchedString while string, value and integer stay as they are, so
  // running code keeps a consistent value until the cvar is registered again. The copy now belongs
  // to the record and is not freed here.
  if (!force && (var->flags & CVAR_LATCH)) {
    Cvar_FreeString(&var->latchedString);
    var->latchedString = newValue;
    Com_Printf("%s will be changed upon restarting.\n", var_name);
    var->modified = true;
    var->modificationCount++;
    cv.groupModified[var->group] = true;
    return var;
  }
  // A direct store overrides whatever was pending; otherwise the older latched text would return
  // at the next registration.
  Cvar_FreeString(&var->latchedString);

  var->modified = true;
  var->modificationCount++;
  cv.groupModified[var->group] = true;
  Cvar_FreeString(&var->string);
  // The record takes ownership of the copy, and the cached numbers are refreshed right after.
  var->string = newValue;
  Cvar_Derive(var);
  return var;
}

cvar_t *Cvar_SetEx(const char *var_name, const char *value, bool force) {
  return Cvar_Set2(var_name, value, force, nullptr);
}

// Thin forms of the setter: the second argument picks the value or, when null, the default, and
// the last one tells whether rights and latching are bypassed.
void Cvar_Set(const char *var_name, const char *value) { Cvar_SetEx(var_name, value, true); }
void Cvar_SetUser(const char *var_name, const char *value) { Cvar_SetEx(var_name, value, false); }
void Cvar_Reset(const char *var_name) { Cvar_SetEx(var_name, nullptr, false); }
void Cvar_ForceReset(const char *var_name) { Cvar_SetEx(var_name, nullptr, true); }

// For callers that are not allowed near protected or private cvars. Once past that check the set
// is forced, so read-only and latch rules do not hold it back.
void Cvar_SetSafe(const char *var_name, const char *value) {
  cvar_t *var = Cvar_FindVar(var_name);
  if (var && (var->flags & CVAR_RESTRICTED)) {
    if (value) {
      Com_Printf("^3Restricted source tried to set \"%s\" to \"%s\"\n", var_name, value);
    } else {
      Com_Printf("^3Restricted source tried to modify \"%s\"\n", var_name);
    }
    return;
  }
  Cvar_Set(var_name, value);
}

static void Cvar_FormatValue(char *buf, int size, float value) {
  // Whole numbers are written without decimals, so 3.0 becomes "3" and 0.5 becomes "0.500000". The
  // size test comes first because casting a float beyond the int range is undefined; NaN fails it
  // as well.
  if (std::fabs(value) < 2147483647.0f && value == (float)(int)value) {
    Com_sprintf(buf, size, "%i", (int)value);
  } else {
    Com_sprintf(buf, size, "%f", value);
  }
}

void Cvar_SetValue(const char *var_name, float value) {
  char val[32];
  Cvar_FormatValue(val, sizeof(val), value);
  Cvar_Set(var_name, val);
}

void Cvar_SetValueSafe(const char *var_name, float value) {
  char val[32];
  Cvar_FormatValue(val, sizeof(val), value);
  Cvar_SetSafe(var_name, val);
}

void Cvar_SetIntegerValue(const char *var_name, int value) {
  char val[32];
  Com_sprintf(val, sizeof(val), "%i", value);
  Cvar_Set(var_name, val);
}

bool Cvar_SetModified(const char *var_name, bool modified) {
  cvar_t *var = Cvar_FindVar(var_name);
  if (!var) {
    return false;
  }
  var->modified = modified;
  return true;
}

// Returns each cheat cvar to its default. It does not look at sv_cheats itself, so the caller
// decides when this is due.
void Cvar_SetCheatState(void) {
  for (cvar_t *var = cv.vars; var; var = var->next) {
    if (!(var->flags & CVAR_CHEAT)) {
      continue;
    }
    // The pending text has to go first: if it equalled the default, the setter would take the
    // reset for a repeated latch and leave the active value in place.
    Cvar_FreeString(&var->latchedString);
    if (strcmp(var->resetString, var->string)) {
      Cvar_SetEx(var->name, nullptr, true);
    }
  }
}

// Command text from a restricted source may not touch protected or private cvars; the
// refusal reads as the one Cvar_SetSafe prints.
static bool Cvar_CommandMayChange(const cvar_t *var, const char *value) {
  if (!var || !(var->flags & CVAR_RESTRICTED) || !Cmd_RestrictedSource()) {
    return true;
  }
  if (value) {
    Com_Printf("^3Restricted source tried to set \"%s\" to \"%s\"\n", var->name, value);
  } else {
    Com_Printf("^3Restricted source tried to modify \"%s\"\n", var->name);
  }
  return false;
}

// Returns the next list entry because the record is zeroed, so a loop that removes cvars cannot
// read var->next afterwards. Pointers to the record then see an empty one, and Cvar_Update skips
// handles to it because the name is null.
cvar_t *Cvar_Unset(cvar_t *var) {
  cvar_t *next = var->next;
  cvarModifiedFlags |= var->flags;
  Cvar_FreeString(&var->name);
  Cvar_FreeString(&var->string);
  Cvar_FreeString(&var->latchedString);
  Cvar_FreeString(&var->resetString);
  Cvar_FreeString(&var->description);
  Cvar_FreeString(&var->mins);
  Cvar_FreeString(&var->maxs);

  // No previous entry means the record heads the list, so the head itself must move on. The hash
  // chain below follows the same rule.
  if (var->prev) {
    var->prev->next = var->next;
  } else {
    cv.vars = var->next;
  }
  if (var->next) {
    var->next->prev = var->prev;
  }
  if (var->hashPrev) {
    var->hashPrev->hashNext = var->hashNext;
  } else {
    cv.hashTable[var->hashIndex] = var->hashNext;
  }
  if (var->hashNext) {
    var->hashNext->hashPrev = var->hashPrev;
  }
  memset(var, 0, sizeof(*var));
  return next;
}

void Cvar_Print(const cvar_t *v) {
  Com_Printf("\"%s\" is:\"%s^7\"", v->name, v->string);
  if (!(v->flags & CVAR_ROM)) {
    Com_Printf(" default:\"%s^7\"", v->resetString);
  }
  Com_Printf("\n");
  if (v->latchedString) {
    Com_Printf("latched: \"%s\"\n", v->latchedString);
  }
  if (v->description) {
    Com_Printf("%s\n", v->description);
  }
}

// Lets a cvar name work as a command: alone it prints, with arguments it sets. True means the word
// was a cvar, even if the set was refused, so the caller does not look further.
bool Cvar_Command(void) {
  cvar_t *v = Cvar_FindVar(Cmd_Argv(0));
  if (!v) {
    return false;
  }
  if (Cmd_Argc() == 1) {
    Cvar_Print(v);
    return true;
  }
  const char *value = Cmd_ArgsFrom(1);
  if (Cvar_CommandMayChange(v, value)) {
    Cvar_SetEx(v->name, value, false);
  }
  return true;
}

// ---------------------------------------------------------------- sorting

static cvar_t *Cvar_MergeSort(cvar_t *list, int count) {
  if (count < 2) {
    if (list) {
      list->next = nullptr;
    }
    return list;
  }
  int half = count / 2;
  cvar_t *right = list;
  for (int i = 0; i < half; i++) {
    right = right->next;
  }
  cvar_t *a = Cvar_MergeSort(list, half);  // right was found first: this cuts the chain
  cvar_t *b = Cvar_MergeSort(right, count - half);
  cvar_t head;
  cvar_t *tail = &head;
  while (a && b) {
    // strcmp is case-sensitive, so upper case sorts before lower case, unlike in lookups. On a tie
    // the left half goes first, which keeps equal entries in their order.
    if (strcmp(a->name, b->name) <= 0) {
      tail->next = a;
      a = a->next;
    } else {
      tail->next = b;
      b = b->next;
    }
    tail = tail->next;
  }
  tail->next = a ? a : b;
  return head.next;
}

static void Cvar_Sort(void) {
  if (!cv.sortNeeded) {
    return;
  }
  int count = 0;
  for (cvar_t *var = cv.vars; var; var = var->next) {
    count++;
  }
  cv.vars = Cvar_MergeSort(cv.vars, count);
  // Rebuilds the back links that the merge left stale; Cvar_Unset relies on them.
  cvar_t *prev = nullptr;
  for (cvar_t *var = cv.vars; var; var = var->next) {
    var->prev = prev;
    prev = var;
  }
  cv.sortNeeded = false;
}

// ---------------------------------------------------------------- modules

void Cvar_Register(vmCvar_t *vmCvar, const char *varName, const char *defaultValue, int flags_in,
                   unsigned privateFlag) {
  // Called for modules: a missing name or value is their fault, not the engine's.
  if (!varName || !defaultValue) {
    Com_Error(ERR_DROP, "Cvar_Register: NULL parameter");
  }
  unsigned flags = (unsigned)flags_in;
  // The two contradict each other, since an archived value could not be set back from the
  // configuration; archiving wins.
  if ((flags & CVAR_ARCHIVE) && (flags & CVAR_ROM)) {
    Com_DPrintf("^3WARNING: Unsetting CVAR_ROM from cvar '%s', since it is also CVAR_ARCHIVE\n",
                varName);
    flags &= ~CVAR_ROM;
  }
  const unsigned invalid = CVAR_USER_CREATED | CVAR_SERVER_CREATED | CVAR_PROTECTED |
                           CVAR_PRIVATE | CVAR_MODIFIED | CVAR_NONEXISTENT;
  if (flags & invalid) {
    Com_DPrintf("^3WARNING: VM tried to set invalid flags 0x%02x on cvar '%s'\n", flags & invalid,
                varName);
    flags &= ~invalid;
  }
  cvar_t *cvar = Cvar_FindVar(varName);
  // A restricted cvar is left untouched, both its default and its flags, but its mirror is still
  // connected. The exception is a private cvar when privateFlag is set: then the mirror is not
  // written at all.
  if (cvar && (cvar->flags & CVAR_RESTRICTED)) {
    Com_DPrintf("^3WARNING: VM tried to register protected cvar '%s' with value '%s'%s\n",
                varName, defaultValue, (flags & ~cvar->flags) ? " and new flags" : "");
    if ((cvar->flags & CVAR_PRIVATE) && privateFlag) {
      return;
    }
  } else {
    cvar = Cvar_Get(varName, defaultValue, flags | CVAR_VM_CREATED);
  }
  if (!vmCvar || !cvar) {
    return;
  }
  vmCvar->handle = (int32_t)(cvar - cv.indexes);
  // The handle is the array position, which Cvar_Update checks against indexCount before using it.
  vmCvar->modificationCount = -1;
  Cvar_Update(vmCvar, 0);
}

// Meant to be called often: when the counters match it returns without copying anything.
void Cvar_Update(vmCvar_t *vmCvar, unsigned privateFlag) {
  // the handle comes from module memory: anything outside the used table is refused
  if (vmCvar->handle < 0 || vmCvar->handle >= cv.indexCount) {
    Com_Error(ERR_DROP, "Cvar_Update: handle out of range");
  }
  cvar_t *cvar = &cv.indexes[vmCvar->handle];
  // A null name marks a removed cvar; its mirror keeps the last values it had.
  if (cvar->modificationCount == vmCvar->modificationCount || !cvar->name) {
    return;
  }
  if ((cvar->flags & CVAR_PRIVATE) && privateFlag) {
    return;
  }
  vmCvar->modificationCount = cvar->modificationCount;
  // The mirror has a fixed-size text field, so a longer value is cut there. The numbers come from
  // the full text.
  size_t len = strlen(cvar->string);
  if (len + 1 > MAX_CVAR_VALUE_STRING) {
    Com_Printf("^3Cvar_Update: src %s length %d exceeds MAX_CVAR_VALUE_STRING - truncate\n",
               cvar->string, (int)len);
  }
  Y_strncpyz(vmCvar->string, cvar->string, MAX_CVAR_VALUE_STRING);
  vmCvar->value = cvar->value;
  vmCvar->integer = cvar->integer;
}

// ---------------------------------------------------------------- info strings

static void Cvar_AddInfo(char *info, int size, const cvar_t *var, bool *truncated) {
  if (!Info_SetValueForKey(info, size, var->name, var->string) && truncated) {
    *truncated = true;
  }
}

// Collects every cvar that has any of the given flag bits. Sorting first makes the text depend on
// names and not on registration order. The result lives in cv.info until the next call.
const char *Cvar_InfoString(unsigned bit, bool *truncated) {
  Cvar_Sort();
  cv.info[0] = 0;
  if (truncated) {
    *truncated = false;
  }
  // engine cvars first, then module-created, then user-created: when space runs out
  // the user's additions are the ones dropped
  for (int pass = 0; pass < 3; pass++) {
    for (cvar_t *var = cv.vars; var; var = var->next) {
      if (!var->name || !(var->flags & bit)) {
        continue;
      }
      bool user = (var->flags & CVAR_USER_CREATED) != 0;
      bool vm = (var->flags & CVAR_VM_CREATED) != 0;
      // A cvar with both marks counts as the user's, so it is added in the last pass.
      int kind = user ? 2 : (vm ? 1 : 0);
      if (kind == pass) {
        Cvar_AddInfo(cv.info, sizeof(cv.info), var, truncated);
      }
    }
  }
  return cv.info;
}

// Like the function above but with the larger buffer, in a single pass and in whatever order the
// list has.
const char *Cvar_InfoString_Big(unsigned bit, bool *truncated) {
  cv.bigInfo[0] = 0;
  if (truncated) {
    *truncated = false;
  }
  for (cvar_t *var = cv.vars; var; var = var->next) {
    if (var->name && (var->flags & bit)) {
      Cvar_AddInfo(cv.bigInfo, sizeof(cv.bigInfo), var, truncated);
    }
  }
  return cv.bigInfo;
}

void Cvar_InfoStringBuffer(unsigned bit, char *buff, int buffsize) {
  Y_strncpyz(buff, Cvar_InfoString(bit, nullptr), buffsize);
}

// ---------------------------------------------------------------- configuration

void Cvar_WriteVariables(fileHandle_t f) {
  char buffer[MAX_STRING_CHARS];
  Cvar_Sort();
  for (cvar_t *var = cv.vars; var; var = var->next) {
    if (!var->name || !(var->flags & CVAR_ARCHIVE)) {
      continue;
    }
    // A pending value is what the user chose for the next start, so it is preferred over the
    // active one.
    const char *value = var->latchedString ? var->latchedString : var->string;
    if (strlen(var->name) + strlen(value) + 10 > sizeof(buffer)) {
      Com_Printf("^3WARNING: %svalue of variable \"%s\" too long to write to file\n",
                 var->latchedString ? "latched " : "", var->name);
      continue;
    }
    // A quote or a line break cannot be written inside the quoted value: the line would
    // run other commands at the next start.
    if (strpbrk(value, "\"\r\n")) {
      Com_Printf("^3WARNING: %svalue of variable \"%s\" holds a quote or a line break, "
                 "not written to file\n",
                 var->latchedString ? "latched " : "", var->name);
      continue;
    }
    // Such cvars are left out while they hold their default, so the file does not pin it.
    if ((var->flags & CVAR_NODEFAULT) && !strcmp(value, var->resetString)) {
      continue;
    }
    Com_sprintf(buffer, sizeof(buffer), "seta %s \"%s\"\r\n", var->name, value);
    FS_Write(buffer, (int)strlen(buffer), f);
  }
}

// ---------------------------------------------------------------- restart

void Cvar_Restart(bool unsetVM) {
  bool restricted = Cmd_RestrictedSource();
  cvar_t *var = cv.vars;
  while (var) {
    if ((var->flags & CVAR_USER_CREATED) || (unsetVM && (var->flags & CVAR_VM_CREATED))) {
      // Continues with the returned entry, as the one just removed has no valid link any more.
      var = Cvar_Unset(var);
      continue;
    }
    if (!(var->flags & (CVAR_ROM | CVAR_INIT | CVAR_NORESTART)) &&
        !(restricted && (var->flags & CVAR_RESTRICTED))) {
      Cvar_SetEx(var->name, nullptr, false);
    }
    var = var->next;
  }
}

// ---------------------------------------------------------------- commands

static void Cvar_Print_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("usage: print <variable>\n");
    return;
  }
  cvar_t *var = Cvar_FindVar(Cmd_Argv(1));
  if (var) {
    Cvar_Print(var);
  } else {
    Com_Printf("Cvar %s does not exist.\n", Cmd_Argv(1));
  }
}

static void Cvar_Toggle_f(void) {
  int c = Cmd_Argc();
  if (c < 2) {
    Com_Printf("usage: toggle <variable> [value1, value2, ...]\n");
    return;
  }
  cvar_t *var = Cvar_FindVar(Cmd_Argv(1));
  if (c == 2) {
    // Tests the float, so "0.5" counts as on and goes to "0". An unknown cvar counts as off and is
    // created with "1".
    const char *value = (var && var->value != 0) ? "0" : "1";
    if (Cvar_CommandMayChange(var, value)) {
      Cvar_SetEx(Cmd_Argv(1), value, false);
    }
    return;
  }
  if (c == 3) {
    Com_Printf("toggle: nothing to toggle to\n");
    return;
  }
  const char *current = var ? var->string : "";
  // Starting with the first value covers two cases: a current value that is not in the list, and
  // one that is last in it. With the list a b c, b goes to c, and both c and an unlisted x go to
  // a.
  const char *next = Cmd_Argv(2);
  for (int i = 2; i + 1 < c; i++) {
    if (!strcmp(current, Cmd_Argv(i))) {
      next = Cmd_Argv(i + 1);
      break;
    }
  }
  char value[MAX_STRING_CHARS];
  Y_strncpyz(value, next, sizeof(value));
  if (Cvar_CommandMayChange(var, value)) {
    Cvar_SetEx(Cmd_Argv(1), value, false);
  }
}

// Serves set, sets, setu and seta: the fourth letter of the command selects a flag to add after
// the set. With a name alone it prints the cvar instead.
static void Cvar_Set_f(void) {
  int c = Cmd_Argc();
  const char *cmdName = Cmd_Argv(0);
  if (c < 2) {
    Com_Printf("usage: %s <variable> <value>\n", cmdName);
    return;
  }
  if (c == 2) {
    Cvar_Print_f();
    return;
  }
  char name[MAX_STRING_CHARS];
  char value[BIG_INFO_STRING];
  char kind = strlen(cmdName) > 3 ? cmdName[3] : 0;
  Y_strncpyz(name, Cmd_Argv(1), sizeof(name));
  // Joins all remaining arguments, so a value with spaces needs no quotes.
  Y_strncpyz(value, Cmd_ArgsFrom(2), sizeof(value));

  if (!Cvar_CommandMayChange(Cvar_FindVar(name), value)) {
    return;  // no flags either: a module must not archive or publish a protected value
  }
  bool refused;
  cvar_t *v = Cvar_Set2(name, value, false, &refused);
  if (!v) {
    return;
  }
  // The flag is added even if the value was refused or unchanged, so seta can archive a cvar
  // without changing it. The exception follows below.
  unsigned flag = 0;
  switch (kind) {
    case 'u':
      flag = CVAR_USERINFO;
      break;
    case 's':
      flag = CVAR_SERVERINFO;
      break;
    case 'a':
      flag = CVAR_ARCHIVE;
      break;
    default:
      break;
  }
  // A refused set must not publish a private value (a password) in an info string.
  if (refused && (v->flags & CVAR_PRIVATE) && (flag & (CVAR_USERINFO | CVAR_SERVERINFO))) {
    flag = 0;
  }
  v->flags |= flag;
  // Announces the new flag even when the value stayed the same, so that code watching it sees the
  // cvar join that set.
  cvarModifiedFlags |= flag;
}

static void Cvar_Reset_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("usage: reset <variable>\n");
    return;
  }
  // The null value stands for a reset and selects the message without a value.
  if (Cvar_CommandMayChange(Cvar_FindVar(Cmd_Argv(1)), nullptr)) {
    Cvar_Reset(Cmd_Argv(1));
  }
}

static void Cvar_Unset_f(void) {
  if (Cmd_Argc() != 2) {
    Com_Printf("Usage: %s <varname>\n", Cmd_Argv(0));
    return;
  }
  cvar_t *var = Cvar_FindVar(Cmd_Argv(1));
  if (!var) {
    return;
  }
  if (!Cvar_CommandMayChange(var, nullptr)) {
    return;
  }
  // Only user-created cvars can go, since other code may still hold a pointer to a registered one.
  if (var->flags & CVAR_USER_CREATED) {
    Cvar_Unset(var);
  } else {
    Com_Printf("Error: %s: Variable %s is not user created.\n", Cmd_Argv(0), var->name);
  }
}

// Fixed-width text of nine columns plus the terminator, with a blank for each missing flag so that
// list rows line up.
static void Cvar_FlagColumns(const cvar_t *var, char out[10]) {
  out[0] = (var->flags & CVAR_SERVERINFO) ? 'S' : ' ';
  out[1] = (var->flags & CVAR_SYSTEMINFO) ? 's' : ' ';
  out[2] = (var->flags & CVAR_USERINFO) ? 'U' : ' ';
  out[3] = (var->flags & CVAR_ROM) ? 'R' : ' ';
  out[4] = (var->flags & CVAR_INIT) ? 'I' : ' ';
  out[5] = (var->flags & CVAR_ARCHIVE) ? 'A' : ' ';
  out[6] = (var->flags & CVAR_LATCH) ? 'L' : ' ';
  out[7] = (var->flags & CVAR_CHEAT) ? 'C' : ' ';
  out[8] = (var->flags & CVAR_USER_CREATED) ? '?' : ' ';
  out[9] = 0;
}

static void Cvar_List_f(void) {
  Cvar_Sort();
  const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  int total = 0;
  char cols[10];
  // The counter is in the loop header, so entries hidden by the filter still count towards the
  // total.
  for (cvar_t *var = cv.vars; var; var = var->next, total++) {
    if (match && !Com_Filter(match, var->name)) {
      continue;
    }
    Cvar_FlagColumns(var, cols);
    Com_Printf("%s %s \"%s\"\n", cols, var->name, var->string);
  }
  Com_Printf("\n%i total cvars\n", total);
  Com_Printf("%i cvar indexes\n", cv.indexCount);
}

static void Cvar_ListModified_f(void) {
  Cvar_Sort();
  const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  int total = 0;
  char cols[10];
  for (cvar_t *var = cv.vars; var; var = var->next) {
    if (!var->name || !var->modificationCount) {
      continue;
    }
    // Compares the pending value if there is one, so a latched change is listed before it takes
    // effect.
    const char *value = var->latchedString ? var->latchedString : var->string;
    if (!strcmp(value, var->resetString)) {
      continue;
    }
    // Counted before the filter, so the total covers all modified cvars, not just those printed.
    total++;
    if (match && !Com_Filter(match, var->name)) {
      continue;
    }
    Cvar_FlagColumns(var, cols);
    Com_Printf("%s %s \"%s\", default \"%s\"\n", cols, var->name, value, var->resetString);
  }
  Com_Printf("\n%i total modified cvars\n", total);
}

static void Cvar_Restart_f(void) { Cvar_Restart(false); }

// Removes every user-created cvar. Options may be joined, so "-fs" both forces and silences.
static void Cvar_Trim_f(void) {
  bool force = false, silent = false;
  for (int i = 1; i < Cmd_Argc(); i++) {
    const char *a = Cmd_Argv(i);
    if (a[0] != '-') {
      continue;
    }
    for (const char *p = a + 1; *p; p++) {
      if (*p == 'f') {
        force = true;
      } else if (*p == 's') {
        silent = true;
      }
    }
  }
  // Only with client and server both running has each side had the chance to register its cvars;
  // before that, a saved setting may still look user-created.
  bool listen = Cvar_VariableIntegerValue("cl_running") && Cvar_VariableIntegerValue("sv_running");
  if (!force && !listen) {
    Com_Printf("^3 You're not running a listen server, so not all subsystems/VMs are loaded.\n");
    Com_Printf("^3 This means you'd remove cvars that are probably best kept around.\n");
    Com_Printf("^3 If you don't care, you can force the call by running '\\%s -f'.\n",
               Cmd_Argv(0));
    Com_Printf("^3 You've been warned.\n");
    return;
  }
  cvar_t *var = cv.vars;
  while (var) {
    if (var->flags & CVAR_USER_CREATED) {
      if (!silent) {
        Com_Printf("unset cvar^3 %s\n", var->name);
      }
      var = Cvar_Unset(var);
    } else {
      var = var->next;
    }
  }
}

// One operand of varfunc: the value of the cvar it names, else the number it spells.
typedef struct {
  bool present;
  int i;
  float f;
} cvarOperand_t;

// A missing, empty or "-" operand is marked absent and reads as 0. The dash lets a caller skip one
// cap: "varfunc add x 1 - 10" has an upper cap but no lower one. A cvar name takes precedence over
// a number.
static cvarOperand_t Cvar_Operand(int arg) {
  cvarOperand_t op = {false, 0, 0.0f};
  if (arg >= Cmd_Argc()) {
    return op;
  }
  const char *s = Cmd_Argv(arg);
  if (!s[0] || !strcmp(s, "-")) {
    return op;
  }
  op.present = true;
  cvar_t *var = Cvar_FindVar(s);
  if (var) {
    op.i = var->integer;
    op.f = var->value;
  } else {
    op.i = Cvar_Atoi(s);
    op.f = Y_atof(s);
  }
  return op;
}

// Integer results wrap or saturate instead of raising a processor fault.
static int Cvar_Clamp64(long long v) {
  if (v > INT_MAX) {
    return INT_MAX;
  }
  if (v < INT_MIN) {
    return INT_MIN;
  }
  return (int)v;
}

// Computes the result twice, in 64-bit integers and in floating point, and chooses one at the end
// by the cvar's validator. For 7 div 2 these are 3 and 3.5: an integer cvar gets "3", another gets
// "3.500000".
static void Cvar_Func_f(void) {
  if (Cmd_Argc() < 3) {
    Com_Printf(
        "usage: \n  \\varfunc <add|sub|mul|div|mod|sin|cos> <cvar> <value> [lo.cap] [hi.cap]\n  "
        "\\varfunc rand <cvar> [base] [modulus]\n");
    return;
  }
  const char *fn = Cmd_Argv(1);
  // The order must match the names array, because the index found there is cast to this type. The
  // existence check below also relies on the arithmetic functions coming first, up to F_MOD.
  enum { F_ADD, F_SUB, F_MUL, F_DIV, F_MOD, F_SIN, F_COS, F_RAND, F_NONE } func = F_NONE;
  static const char *const names[] = {"add", "sub", "mul", "div", "mod", "sin", "cos", "rand"};
  for (int k = 0; k < 8; k++) {
    if (!Y_stricmp(fn, names[k])) {
      func = (decltype(func))k;
    }
  }
  if (func == F_NONE) {
    Com_Printf("%s: unknown function %s\n", Cmd_Argv(0), fn);
    return;
  }
  const char *name = Cmd_Argv(2);
  cvar_t *var = Cvar_FindVar(name);
  // Arithmetic needs a value to start from; sin, cos and rand do not, so they may create the cvar.
  if (!var && func <= F_MOD) {
    Com_Printf("Cvar '%s' does not exist.\n", name);
    return;
  }
  if (var && (var->flags & (CVAR_ROM | CVAR_INIT | CVAR_PROTECTED))) {
    Com_Printf("Cvar '%s' is write-protected.\n", name);
    return;
  }

  // Operands fit in 32 bits, so no sum or product of two of them can overflow the 64-bit value.
  long long i = var ? var->integer : 0;
  double f = var ? var->value : 0.0;
  cvarOperand_t a = Cvar_Operand(3);
  switch (func) {
    case F_ADD:
      i += a.i;
      f += a.f;
      break;
    case F_SUB:
      i -= a.i;
      f -= a.f;
      break;
    case F_MUL:
      i *= a.i;
      f *= a.f;
      break;
    case F_DIV:
      // Division by zero leaves the value as it was. The two divisors are tested separately, since
      // 0.5 is 0 as an integer but valid as a float.
      if (a.i) {
        i /= a.i;  // 64-bit: INT_MIN / -1 does not trap
      }
      if (a.f != 0.0f) {
        f /= a.f;
      }
      break;
    case F_MOD:
      if (a.i) {
        i %= a.i;
        // The remainder is taken on whole numbers here too: 7.9 mod 3 becomes 7 % 3 = 1.
        f = (double)((long long)Cvar_FloatToInt(f) % a.i);
      }
      break;
    case F_SIN:
      i = Cvar_FloatToInt(std::sin((double)a.i));
      f = std::sin((double)a.f);
      break;
    case F_COS:
      i = Cvar_FloatToInt(std::cos((double)a.i));
      f = std::cos((double)a.f);
      break;
    case F_RAND: {
      // The base is added before the modulus: with base 10 and modulus 6, a random 5 gives 15 % 6
      // = 3. The fourth argument is the modulus here, which is why the caps below are skipped for
      // rand.
      i = rand();
      if (a.present) {
        i += a.i;
      }
      cvarOperand_t m = Cvar_Operand(4);
      if (m.present && m.i) {
        i %= m.i;
      }
      f = (double)Cvar_Clamp64(i);
      break;
    }
    default:
      break;
  }
  if (func != F_RAND) {
    cvarOperand_t lo = Cvar_Operand(4);
    cvarOperand_t hi = Cvar_Operand(5);
    // The lower cap is applied first, so the upper one wins if the two cross.
    if (lo.present) {
      if (i < lo.i) {
        i = lo.i;
      }
      if (f < lo.f) {
        f = lo.f;
      }
    }
    if (hi.present) {
      if (i > hi.i) {
        i = hi.i;
      }
      if (f > hi.f) {
        f = hi.f;
      }
    }
  }
  int ii = Cvar_Clamp64(i);
  float ff = (float)f;
  char value[64];
  if (var && var->validator == CV_INTEGER) {
    // The finite and size tests must come before the cast to int, which is undefined for other
    // values. Whole results are written without decimals.
    Com_sprintf(value, sizeof(value), "%i", ii);
  } else if (std::isfinite(ff) && std::fabs(ff) < 2147483647.0f && ff == (float)(int)ff) {
    Com_sprintf(value, sizeof(value), "%i", (int)ff);
  } else {
    Com_sprintf(value, sizeof(value), "%f", ff);
  }
  if (Cvar_CommandMayChange(var, value)) {
    Cvar_SetEx(name, value, false);
  }
}

// Zeroes the state without freeing anything, so it has to run once, before any cvar is registered.
// The two cvars that the rights checks consult are created first.
void Cvar_Init(void) {
  memset(&cv, 0, sizeof(cv));
  cvarModifiedFlags = 0;

  cv.cheats = Cvar_Get("sv_cheats", "1", CVAR_ROM | CVAR_SYSTEMINFO);
  cv.developer = Cvar_Get("developer", "0", CVAR_TEMP);

  Cmd_AddCommand("print", Cvar_Print_f);
  Cmd_SetCommandCompletionFunc("print", Cvar_CompleteCvarName);
  Cmd_AddCommand("toggle", Cvar_Toggle_f);
  Cmd_SetCommandCompletionFunc("toggle", Cvar_CompleteCvarName);
  // All four share one handler, which tells them apart by the fourth letter of the command name.
  static const char *const setters[] = {"set", "sets", "setu", "seta"};
  for (const char *s : setters) {
    Cmd_AddCommand(s, Cvar_Set_f);
    Cmd_SetCommandCompletionFunc(s, Cvar_CompleteCvarName);
  }
  Cmd_AddCommand("reset", Cvar_Reset_f);
  Cmd_SetCommandCompletionFunc("reset", Cvar_CompleteCvarName);
  Cmd_AddCommand("unset", Cvar_Unset_f);
  Cmd_SetCommandCompletionFunc("unset", Cvar_CompleteCvarName);
  Cmd_AddCommand("varfunc", Cvar_Func_f);
  Cmd_AddCommand("cvarlist", Cvar_List_f);
  Cmd_AddCommand("cvar_modified", Cvar_ListModified_f);
  Cmd_AddCommand("cvar_restart", Cvar_Restart_f);
  Cmd_AddCommand("cvar_trim", Cvar_Trim_f);
}
