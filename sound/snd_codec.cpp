// The list of sound codecs, each tied to one file extension: whole-file loads and
// streams go through it. The list holds the WAV codec alone.
#include "sound/snd_local.h"

static soundCodec_t *codecs;

void S_RegisterCodecs(void) {
  wav_codec.next = nullptr;
  codecs = &wav_codec;
}

void S_ReleaseCodecs(void) { codecs = nullptr; }

static void *S_TryCodec(soundCodec_t *codec, const char *name, soundInfo_t *info, bool open) {
  return open ? (void *)codec->open(name) : codec->load(name, info);
}

// A name with a codec's extension is tried with that codec first; otherwise, or when
// that file is missing, every other codec with its own extension appended.
static void *S_TryCodecs(const char *name, soundInfo_t *info, bool open) {
  char localName[MAX_YPATH];
  Y_strncpyz(localName, name, sizeof(localName));
  const char *ext = Com_GetExtension(localName);
  soundCodec_t *tried = nullptr;
  if (ext[0]) {
    if (!codecs) {
      return nullptr;
    }
    for (soundCodec_t *codec = codecs; codec; codec = codec->next) {
      if (!Y_stricmp(ext, codec->ext)) {
        void *found = S_TryCodec(codec, localName, info, open);
        if (found) {
          return found;
        }
        tried = codec;
        break;
      }
    }
    if (tried) {
      Com_StripExtension(localName, localName, sizeof(localName));
    }
  }
  for (soundCodec_t *codec = codecs; codec; codec = codec->next) {
    if (codec == tried) {
      continue;
    }
    char altName[MAX_YPATH];
    Com_sprintf(altName, sizeof(altName), "%s.%s", localName, codec->ext);
    void *found = S_TryCodec(codec, altName, info, open);
    if (found) {
      if (tried) {
        Com_DPrintf("^3WARNING: %s not present, using %s instead\n", name, altName);
      }
      return found;
    }
  }
  Com_Printf("^3WARNING: Failed to %s sound %s!\n", open ? "open" : "load", name);
  return nullptr;
}

void *S_LoadSoundFile(const char *name, soundInfo_t *info) { return S_TryCodecs(name, info, false); }

soundStream_t *S_OpenSoundStream(const char *name) {
  return (soundStream_t *)S_TryCodecs(name, nullptr, true);
}

int S_ReadSoundStream(soundStream_t *stream, int bytes, void *buffer) {
  return stream->codec->read(stream, bytes, buffer);
}

void S_CloseSoundStream(soundStream_t *stream) { stream->codec->close(stream); }
