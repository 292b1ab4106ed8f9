// Bot characters: numbered lists of typed values read from character files for one
// skill level, cached by file and skill and shared between bots. Unset values come from
// the default character; skills between the levels the files hold are interpolated.
#pragma once

#include <cstdint>

#define MAX_CHARACTERISTICS 80
#define MAX_CLIENTS_CHARACTERS 128
#define DEFAULT_CHARACTER "bots/default_c.c"

#define CT_INTEGER 1
#define CT_FLOAT 2
#define CT_STRING 3

typedef struct {
  uint8_t type;  // 0 not set, CT_INTEGER, CT_FLOAT, CT_STRING
  union {
    int32_t integer;
    float _float;
    char *string;  // owned by the character
  } value;
} botCharacteristic_t;

typedef struct {
  botCharacteristic_t c[MAX_CHARACTERISTICS];
  char fileName[64];
  float skill;
  int32_t refCount;
  int32_t releaseTime;  // the clock when a release during loading left no references
} botCharacter_t;

int BotLoadCharacter(const char *charFile, float skill);
void BotFreeCharacter(int character);
float BotCharacteristicFloat(int character, int index);
float BotCharacteristicBoundedFloat(int character, int index, float min, float max);
int BotCharacteristicInt(int character, int index);
int BotCharacteristicBoundedInt(int character, int index, int min, int max);
void BotCharacteristicString(int character, int index, char *buf, int size);
void BotShutdownCharacters(void);

// The export slots' forms.
int Export_BotLoadCharacter(void *charFile, float skill);
void Export_BotCharacteristicString(int character, int index, void *buf, int size);
