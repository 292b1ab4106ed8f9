// The system event queue, the pushed-event queue and the event loop that hands input
// to the client and console lines to the command buffer.
#include <cstring>

#include "common/core/common.h"
#include "common/core/sys.h"
#include "common/net/net.h"

// The server's handler of a packet addressed to it.
void SV_PacketEvent(const netadr_t *from, msg_t *msg);

// The client's input handlers. The dedicated program has no key handling; its event
// loop refuses key and character events before they would get here.
extern void CL_KeyEvent(int key, bool down, unsigned time) __attribute__((weak));
extern void CL_CharEvent(int key) __attribute__((weak));
void CL_MouseEvent(int dx, int dy);
void CL_JoystickEvent(int axis, int value, int time);

// Both sizes must be powers of two: the masks depend on it, and it keeps slots consecutive when
// the unsigned counters wrap.
#define MAX_QUED_EVENTS 128
#define MASK_QUED_EVENTS (MAX_QUED_EVENTS - 1)
#define MAX_PUSHED_EVENTS 256
#define MASK_PUSHED_EVENTS (MAX_PUSHED_EVENTS - 1)

// Two rings whose counters run on freely and are masked only on access, so head - tail is the
// number waiting. With 128 slots, a head of 130 refers to slot 2.
typedef struct {
  sysEvent_t queued[MAX_QUED_EVENTS];
  unsigned head;  // next slot to fill
  unsigned tail;  // next slot to take
  // Newest queued event, the candidate for merging mouse motion; null once the queue has been
  // drained.
  sysEvent_t *last;

  sysEvent_t pushed[MAX_PUSHED_EVENTS];
  unsigned pushedHead;
  unsigned pushedTail;
  bool pushedWarned;
} eventState_t;

static eventState_t ev;

// Indexed by event type, so the order must match the SE_ values up to SE_CONSOLE.
static const char *const eventNames[] = {"SE_NONE",  "SE_KEY",           "SE_CHAR",
                                         "SE_MOUSE", "SE_JOYSTICK_AXIS", "SE_CONSOLE"};

static const char *Com_EventName(int type) {
  if (type < 0 || type > SE_CONSOLE) {
    return "SE_UNKNOWN";
  }
  return eventNames[type];
}

// Frees the payloads still waiting in both rings before wiping the state, since the wipe drops the
// last pointers to them.
void Com_ClearEvents(void) {
  for (unsigned i = ev.tail; i != ev.head; i++) {
    sysEvent_t *e = &ev.queued[i & MASK_QUED_EVENTS];
    if (e->evPtr) {
      Z_Free(e->evPtr);
    }
  }
  for (unsigned i = ev.pushedTail; i != ev.pushedHead; i++) {
    sysEvent_t *e = &ev.pushed[i & MASK_PUSHED_EVENTS];
    if (e->evPtr) {
      Z_Free(e->evPtr);
    }
  }
  memset(&ev, 0, sizeof(ev));
}

void Com_InitPushEvent(void) {
  ev.pushedHead = 0;
  ev.pushedTail = 0;
  ev.pushedWarned = false;
}

// Takes over ptr, which must be null or a block that Z_Free accepts. A zero evTime means now.
void Sys_QueEvent(int evTime, sysEventType_t evType, int value, int value2, int ptrLength,
                  void *ptr) {
  if (evTime == 0) {
    evTime = Sys_Milliseconds();
  }
  // consecutive mouse motion merges, so a fast mouse cannot flood the queue
  if (evType == SE_MOUSE && ev.head != ev.tail && ev.last && ev.last->evType == SE_MOUSE) {
    // Only the newest entry is merged into, so motion keeps its place relative to keys. Motions
    // (3, -1) and (2, 4) become (5, 3); the unsigned sums wrap rather than overflow a signed int.
    ev.last->evValue = (int32_t)((uint32_t)ev.last->evValue + (uint32_t)value);
    ev.last->evValue2 = (int32_t)((uint32_t)ev.last->evValue2 + (uint32_t)value2);
    ev.last->evTime = evTime;
    return;
  }
  if (ev.head - ev.tail >= MAX_QUED_EVENTS) {
    Com_Printf("%s(type=%s,keys=(%i,%i),time=%i): overflow\n", "Sys_QueEvent",
               Com_EventName(evType), value, value2, evTime);
    // A full queue gives up its oldest event to admit the new one. That event will reach no
    // consumer, so its payload is freed here.
    sysEvent_t *oldest = &ev.queued[ev.tail & MASK_QUED_EVENTS];
    if (oldest->evPtr) {
      Z_Free(oldest->evPtr);
    }
    ev.tail++;
  }
  sysEvent_t *e = &ev.queued[ev.head & MASK_QUED_EVENTS];
  ev.head++;
  e->evTime = evTime;
  e->evType = evType;
  e->evValue = value;
  e->evValue2 = value2;
  e->evPtrLength = ptrLength;
  e->evPtr = ptr;
  ev.last = e;
}

// Polls the system and the console only when nothing is queued. The caller receives the event by
// value and becomes responsible for its payload.
sysEvent_t Com_GetSystemEvent(void) {
  if (ev.head == ev.tail) {
    Sys_PumpEvents();
    const char *s = Sys_ConsoleInput();
    if (s) {
      // The count includes the terminator, which the event loop relies on when it writes a zero at
      // the last byte.
      int len = (int)strlen(s) + 1;
      char *b = (char *)Z_Malloc(len);
      memcpy(b, s, (size_t)len);
      Sys_QueEvent(0, SE_CONSOLE, 0, 0, len, b);
    }
  }
  if (ev.head != ev.tail) {
    sysEvent_t e = ev.queued[ev.tail & MASK_QUED_EVENTS];
    ev.tail++;
    if (ev.head == ev.tail) {
      ev.last = nullptr;
    }
    return e;
  }
  // An empty queue yields a zeroed event, whose type callers read as SE_NONE, stamped with the
  // current time.
  sysEvent_t none;
  memset(&none, 0, sizeof(none));
  none.evTime = Sys_Milliseconds();
  return none;
}

// Stores an event that was read ahead of its turn. When the ring is full the oldest is dropped,
// with one warning per run of overflows.
static void Com_PushEvent(const sysEvent_t *event) {
  if (ev.pushedHead - ev.pushedTail >= MAX_PUSHED_EVENTS) {
    if (!ev.pushedWarned) {
      ev.pushedWarned = true;
      Com_Printf("WARNING: Com_PushEvent overflow\n");
    }
    sysEvent_t *oldest = &ev.pushed[ev.pushedTail & MASK_PUSHED_EVENTS];
    if (oldest->evPtr) {
      Z_Free(oldest->evPtr);
    }
    ev.pushedTail++;
  } else {
    ev.pushedWarned = false;
  }
  ev.pushed[ev.pushedHead & MASK_PUSHED_EVENTS] = *event;
  ev.pushedHead++;
}

// Pushed events were read earlier, so they are handed out before any new one to preserve order.
sysEvent_t Com_GetEvent(void) {
  if (ev.pushedHead != ev.pushedTail) {
    sysEvent_t e = ev.pushed[ev.pushedTail & MASK_PUSHED_EVENTS];
    ev.pushedTail++;
    return e;
  }
  return Com_GetRealEvent();
}

// Reads events until an empty one supplies the time, pushing the others aside so that Com_GetEvent
// can still deliver them.
int Com_Milliseconds(void) {
  for (;;) {
    sysEvent_t e = Com_GetRealEvent();
    if (e.evType == SE_NONE) {
      return e.evTime;
    }
    Com_PushEvent(&e);
  }
}

// The clock is read beforehand for any nonzero com_speeds, but the duration is printed only at 3.
void Com_RunAndTimeServerPacket(const netadr_t *from, msg_t *msg) {
  const cvar_t *speeds = Cvar_FindVar("com_speeds");
  int start = 0;
  if (speeds && speeds->integer) {
    start = Sys_Milliseconds();
  }
  SV_PacketEvent(from, msg);
  if (speeds && speeds->integer == 3) {
    Com_Printf("SV_PacketEvent time: %i\n", Sys_Milliseconds() - start);
  }
}

// Dispatches events until none is left and returns the time of the empty event that ended the
// loop.
int Com_EventLoop(void) {
  for (;;) {
    sysEvent_t e = Com_GetEvent();
    // The dedicated program has no client to take input events.
    if (Com_IsDedicatedProgram() && e.evType != SE_NONE && e.evType != SE_CONSOLE) {
      Com_Error(ERR_FATAL, "Com_EventLoop: bad event type %i", e.evType);
    }
    switch (e.evType) {
      case SE_NONE:
        // Loopback delivery waits until the pending input has been handled.
        Com_DeliverLoopback();
        return e.evTime;
      case SE_KEY:
        // A weak function that was not linked in has a null address, hence the test before the
        // call.
        if (CL_KeyEvent) CL_KeyEvent(e.evValue, e.evValue2 != 0, (unsigned)e.evTime);
        break;
      case SE_CHAR:
        if (CL_CharEvent) CL_CharEvent(e.evValue);
        break;
      case SE_MOUSE:
        CL_MouseEvent(e.evValue, e.evValue2);
        break;
      case SE_JOYSTICK_AXIS:
        CL_JoystickEvent(e.evValue, e.evValue2, e.evTime);
        break;
      case SE_CONSOLE:
        if (e.evPtr && e.evPtrLength > 0) {
          // the line should carry its terminator; make sure it does
          ((char *)e.evPtr)[e.evPtrLength - 1] = 0;
          Cbuf_AddText((const char *)e.evPtr);
          // The newline ends the command, keeping it apart from text added later.
          Cbuf_AddText("\n");
        }
        break;
      default:
        Com_Error(ERR_FATAL, "Com_EventLoop: bad event type %i", e.evType);
    }
    // The loop owns each event it took, so the payload is released here whatever its type.
    if (e.evPtr) {
      Z_Free(e.evPtr);
    }
  }
}
