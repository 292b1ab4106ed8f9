; The sample server game module in bytecode; ybgame.cpp is the same logic natively,
; step for step. Entities are 516 bytes: number at 0, eType at 4, pos.trBase at 24,
; modelindex at 160, linked at 416, contents at 460, mins at 436, maxs at 448, origin
; at 488. Entity 64 (offset 33024) is the mover, the map's inline models go to 65 on,
; the level's items to 72 on. Player states are 468 bytes: commandTime at 0, origin at
; 20, velocity at 32, delta_angles at 56, groundEntityNum at 68, clientNum at 140,
; viewangles at 152. User commands: serverTime at 0, angles at 4, buttons at 16,
; forwardmove at 21, rightmove at 22, upmove at 23. Trace results: fraction at 8,
; endPos at 12, entityNum at 52.
; The bot library's records: entity states (112) type at 0, origin at 8, oldOrigin at
; 32, mins at 44, maxs at 56, groundEnt at 68, solid at 72, modelIndex at 76; initial
; move states (68) origin at 0, velocity at 12, entityNum at 36, client at 40,
; presenceType at 48, viewAngles at 52, orMoveFlags at 64; move results (52) failure
; at 0; inputs (40) dir at 4, speed at 16, actionFlags at 32; goals (56) origin at 0,
; mins at 16, maxs at 28, iteminfo at 52. The module's record of a client (116):
; character at 0, goalState at 4, moveState at 8, chatState at 12, hasGoal at 16,
; goalTime at 20, yaw at 24, goal at 28, name at 84.
.version 2

; address 0 reads as a null pointer to the engine, so nothing lives there
.data
reserved: .word 0
pmins:   .float -15.0 -15.0 -24.0
pmaxs:   .float 15.0 15.0 32.0
spawn:   .float -384.0 -192.0 64.0
.lit
started:   .string "ybgame: started\n"
model_key: .string "model"
addbot_name: .string "addbot"
botenable_var: .string "bot_enable"
newline: .string "\n"
checksum_var: .string "sv_mapChecksum"
mapname_var: .string "mapname"
maps_dir: .string "maps/"
aas_suffix: .string ".aas"
classname_key: .string "classname"
origin_key: .string "origin"
item_prefix: .string "item_"
weapon_prefix: .string "weapon_"
start_class: .string "info_player_start"
nobots_text: .string "addbot: no bots on this level (no bot library or area file)\n"
usage_text: .string "usage: addbot NAME SKILL (NAME of letters, digits and _)\n"
skill_text: .string "addbot: SKILL is 1 to 5\n"
noslot_text: .string "addbot: no free client slot\n"
bots_dir: .string "botfiles/bots/"
char_suffix: .string "_c.c"
nochar_text: .string "addbot: no bot character "
addbot_prefix: .string "addbot: "
noweights_text: .string " has no item weights or chat\n"
name_key: .string "\\name\\"
skill_key: .string "\\skill\\"
entered_text: .string " entered the game\n"
game_enter: .string "game_enter"
say_name: .string "say"
chat_open: .string "chat \""
colon: .string ":"
space: .string " "
quote: .string "\""
picked_text: .string " picked up "
stay_text: .string "bots do not stay over a new level"
.align 4
.bss
ents:    .space 53664
clients: .space 29952
ucmd:    .space 24
token:   .space 64
tr:      .space 56
up:      .space 56
step:    .space 56
endv:    .space 12
bots:    .space 7424
botlib:  .space 4
numitems: .space 4
itemclass: .space 1024
text:    .space 256
name:    .space 32
skill:   .space 32
inventory: .space 1024
state:   .space 112
initmove: .space 68
result:  .space 52
input:   .space 40
touch:   .space 56
botcmd:  .space 24
vec:     .space 12

.code
; vmMain(command, a0, a1, a2): frame 32, arguments at 40, 44, 48, 52.
.proc vmMain 32
  local 40
  load4
  const 0
  ne not_init
  local 52
  load4
  arg 8
  callp init
  pop
  const 0
  leave 32
not_init:
  local 40
  load4
  const 3
  ne not_begin
  local 44
  load4
  arg 8
  callp begin
  pop
  const 0
  leave 32
not_begin:
  local 40
  load4
  const 7
  ne not_think
  local 44
  load4
  arg 8
  callp think
  pop
  const 0
  leave 32
not_think:
  local 40
  load4
  const 5
  ne not_disconnect
  const ents
  local 44
  load4
  const 516
  muli
  add
  arg 8
  syscall 31
  pop
  local 44
  load4
  arg 8
  callp freebot
  pop
  const 0
  leave 32
not_disconnect:
  local 40
  load4
  const 8
  ne not_frame
  local 44
  load4
  arg 8
  callp frame
  pop
  const 0
  leave 32
not_frame:
  local 40
  load4
  const 1
  ne not_shutdown
  ; the bot library stays over a restart
  local 44
  load4
  const 0
  ne shutdown_done
  syscall 201
  pop
shutdown_done:
  const 0
  leave 32
not_shutdown:
  local 40
  load4
  const 9
  ne not_command
  callp command
  leave 32
not_command:
  local 40
  load4
  const 2
  ne not_connect
  local 44
  load4
  arg 8
  local 52
  load4
  arg 12
  callp connect
  leave 32
not_connect:
  local 40
  load4
  const 6
  ne not_clientcmd
  local 44
  load4
  arg 8
  callp clientcmd
  pop
  const 0
  leave 32
not_clientcmd:
  local 40
  load4
  const 10
  ne not_botframe
  local 44
  load4
  arg 8
  callp botframe
  pop
  const 0
  leave 32
not_botframe:
  const 0
  leave 32
.endproc

; command(): "addbot" adds a bot; anything else is not the module's.
.proc command 24
  const 0
  arg 8
  const token
  arg 12
  const 64
  arg 16
  syscall 9
  pop
  const addbot_name
  arg 8
  callp tokenis
  const 0
  ne command_addbot
  const 0
  leave 24
command_addbot:
  callp addbot
  pop
  const 1
  leave 24
.endproc

; append(dst, size, src, stop): src onto the end of the text in dst (size bytes with
; its end) up to src's end or stop. at at 8, i at 12, c at 16; arguments at 32, 36,
; 40, 44.
.proc append 24
  local 8
  const 0
  store4
append_end:
  local 32
  load4
  local 8
  load4
  add
  load1
  const 0
  eq append_copy
  local 8
  local 8
  load4
  const 1
  add
  store4
  jmp append_end
append_copy:
  local 12
  const 0
  store4
append_loop:
  local 16
  local 40
  load4
  local 12
  load4
  add
  load1
  sex8
  store4
  local 16
  load4
  const 0
  eq append_done
  local 16
  load4
  local 44
  load4
  eq append_done
  local 8
  load4
  local 36
  load4
  const 1
  sub
  gei append_done
  local 32
  load4
  local 8
  load4
  add
  local 16
  load4
  store1
  local 8
  local 8
  load4
  const 1
  add
  store4
  local 12
  local 12
  load4
  const 1
  add
  store4
  jmp append_loop
append_done:
  local 32
  load4
  local 8
  load4
  add
  const 0
  store1
  const 0
  leave 24
.endproc

; prefix(text, prefix): 1 when text starts with prefix. i at 8, arguments at 24, 28.
.proc prefix 16
  local 8
  const 0
  store4
prefix_loop:
  local 28
  load4
  local 8
  load4
  add
  load1
  const 0
  eq prefix_yes
  local 24
  load4
  local 8
  load4
  add
  load1
  local 28
  load4
  local 8
  load4
  add
  load1
  ne prefix_no
  local 8
  local 8
  load4
  const 1
  add
  store4
  jmp prefix_loop
prefix_no:
  const 0
  leave 16
prefix_yes:
  const 1
  leave 16
.endproc

; print3(a, b, c): three texts printed; arguments at 24, 28, 32.
.proc print3 16
  local 24
  load4
  arg 8
  syscall 0
  pop
  local 28
  load4
  arg 8
  syscall 0
  pop
  local 32
  load4
  arg 8
  syscall 0
  pop
  const 0
  leave 16
.endproc

; spawnitems(): one entity per item of the level's entities ("item_" or "weapon_"
; classnames) at its origin, from 72 on; its model index is the kind's place in the
; library's item list from 1, through the level item of the same number. ent at 40,
; classname address at 44, entity number at 48, entity address at 52, i at 56.
.proc spawnitems 64
  local 40
  const 0
  arg 8
  syscall 310
  store4
items_loop:
  local 40
  load4
  const 0
  eq items_done
  const numitems
  load4
  const 32
  gei items_done
  local 44
  const itemclass
  const numitems
  load4
  const 32
  muli
  add
  store4
  local 40
  load4
  arg 8
  const classname_key
  arg 12
  local 44
  load4
  arg 16
  const 32
  arg 20
  syscall 311
  const 0
  eq items_next
  local 44
  load4
  arg 8
  const item_prefix
  arg 12
  callp prefix
  const 0
  ne items_kind
  local 44
  load4
  arg 8
  const weapon_prefix
  arg 12
  callp prefix
  const 0
  eq items_next
items_kind:
  local 40
  load4
  arg 8
  const origin_key
  arg 12
  const vec
  arg 16
  syscall 312
  const 0
  eq items_next
  local 48
  const 72
  const numitems
  load4
  add
  store4
  local 52
  const ents
  local 48
  load4
  const 516
  muli
  add
  store4
  const numitems
  const numitems
  load4
  const 1
  add
  store4
  const name
  const 0
  store1
  const numitems
  load4
  arg 8
  const name
  arg 12
  const 32
  arg 16
  syscall 532
  pop
  local 52
  load4
  local 48
  load4
  store4
  local 52
  load4
  const 4
  add
  const 2
  store4
  const -1
  arg 8
  const name
  arg 12
  const touch
  arg 16
  syscall 539
  const 0
  lti items_box
  local 52
  load4
  const 160
  add
  const touch+52
  load4
  const 1
  add
  store4
items_box:
  local 56
  const 0
  store4
items_axis:
  local 56
  load4
  const 3
  gei items_link
  local 52
  load4
  const 436
  add
  local 56
  load4
  const 4
  muli
  add
  constf -15.0
  store4
  local 52
  load4
  const 448
  add
  local 56
  load4
  const 4
  muli
  add
  constf 15.0
  store4
  local 52
  load4
  const 488
  add
  local 56
  load4
  const 4
  muli
  add
  const vec
  local 56
  load4
  const 4
  muli
  add
  load4
  store4
  local 52
  load4
  const 24
  add
  local 56
  load4
  const 4
  muli
  add
  const vec
  local 56
  load4
  const 4
  muli
  add
  load4
  store4
  local 56
  local 56
  load4
  const 1
  add
  store4
  jmp items_axis
items_link:
  local 52
  load4
  arg 8
  syscall 30
  pop
items_next:
  local 40
  local 40
  load4
  arg 8
  syscall 310
  store4
  jmp items_loop
items_done:
  const 0
  leave 64
.endproc

; freebot(n): the library's states of a bot go, and its record with them. Record
; address at 24, n at 40.
.proc freebot 32
  local 24
  const bots
  local 40
  load4
  const 116
  muli
  add
  store4
  local 24
  load4
  const 12
  add
  load4
  const 0
  eq free_move
  local 24
  load4
  const 12
  add
  load4
  arg 8
  syscall 508
  pop
free_move:
  local 24
  load4
  const 8
  add
  load4
  const 0
  eq free_goal
  local 24
  load4
  const 8
  add
  load4
  arg 8
  syscall 556
  pop
free_goal:
  local 24
  load4
  const 4
  add
  load4
  const 0
  eq free_char
  local 24
  load4
  const 4
  add
  load4
  arg 8
  syscall 547
  pop
free_char:
  local 24
  load4
  load4
  const 0
  eq free_clear
  local 24
  load4
  load4
  arg 8
  syscall 501
  pop
free_clear:
  local 24
  load4
  arg 8
  const 0
  arg 12
  const 116
  arg 16
  syscall 100
  pop
  const 0
  leave 32
.endproc

; addbot(): "addbot NAME SKILL", a bot client with the character "bots/NAME_c.c" at a
; skill of 1 to 5, its item weights and chat; the name is letters, digits and
; underscores only. Whatever fails is said and leaves no slot. i at 56, skill at 60,
; n at 64, record address at 68, c at 76.
.proc addbot 80
  const 1
  arg 8
  const name
  arg 12
  const 32
  arg 16
  syscall 9
  pop
  const 2
  arg 8
  const skill
  arg 12
  const 32
  arg 16
  syscall 9
  pop
  const botlib
  load4
  const 0
  ne addbot_lib
  const nobots_text
  arg 8
  syscall 0
  pop
  const 0
  leave 80
addbot_lib:
  local 56
  const 0
  store4
addbot_char:
  local 76
  const name
  local 56
  load4
  add
  load1
  sex8
  store4
  local 76
  load4
  const 97
  lti addbot_upper
  local 76
  load4
  const 122
  lei addbot_next
addbot_upper:
  local 76
  load4
  const 65
  lti addbot_digit
  local 76
  load4
  const 90
  lei addbot_next
addbot_digit:
  local 76
  load4
  const 48
  lti addbot_under
  local 76
  load4
  const 57
  lei addbot_next
addbot_under:
  local 76
  load4
  const 95
  ne addbot_named
addbot_next:
  local 56
  local 56
  load4
  const 1
  add
  store4
  jmp addbot_char
addbot_named:
  local 56
  load4
  const 0
  eq addbot_badname
  local 76
  load4
  const 0
  eq addbot_skill
addbot_badname:
  const usage_text
  arg 8
  syscall 0
  pop
  const 0
  leave 80
addbot_skill:
  local 60
  const skill
  load1
  sex8
  const 48
  sub
  store4
  local 60
  load4
  const 1
  lti addbot_badskill
  local 60
  load4
  const 5
  gti addbot_badskill
  const skill+1
  load1
  const 0
  eq addbot_slot
addbot_badskill:
  const skill_text
  arg 8
  syscall 0
  pop
  const 0
  leave 80
addbot_slot:
  local 64
  syscall 34
  store4
  local 64
  load4
  const 0
  lti addbot_noslot
  local 64
  load4
  const 64
  lti addbot_go
addbot_noslot:
  const noslot_text
  arg 8
  syscall 0
  pop
  const 0
  leave 80
addbot_go:
  local 68
  const bots
  local 64
  load4
  const 116
  muli
  add
  store4
  local 68
  load4
  arg 8
  const 0
  arg 12
  const 116
  arg 16
  syscall 100
  pop
  const text
  const 0
  store1
  const text
  arg 8
  const 256
  arg 12
  const bots_dir
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 256
  arg 12
  const name
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 256
  arg 12
  const char_suffix
  arg 16
  const 0
  arg 20
  callp append
  pop
  ; the library stands its default character in for a missing file: that is no bot
  const text
  arg 8
  const 0
  arg 12
  const 0
  arg 16
  syscall 10
  const 0
  lti addbot_nochar
  local 68
  load4
  const text+9
  arg 8
  local 60
  load4
  cvif
  arg 12
  syscall 500
  store4
addbot_nochar:
  local 68
  load4
  load4
  const 0
  ne addbot_states
  const nochar_text
  arg 8
  const text+9
  arg 12
  const newline
  arg 16
  callp print3
  pop
  local 64
  load4
  arg 8
  syscall 35
  pop
  const 0
  leave 80
addbot_states:
  local 68
  load4
  const 4
  add
  local 64
  load4
  arg 8
  syscall 546
  store4
  local 68
  load4
  const 8
  add
  syscall 555
  store4
  local 68
  load4
  const 12
  add
  syscall 507
  store4
  local 68
  load4
  load4
  arg 8
  const 2
  arg 12
  const text
  arg 16
  const 256
  arg 20
  syscall 506
  pop
  local 68
  load4
  const 4
  add
  load4
  const 0
  eq addbot_failed
  local 68
  load4
  const 8
  add
  load4
  const 0
  eq addbot_failed
  local 68
  load4
  const 12
  add
  load4
  const 0
  eq addbot_failed
  local 68
  load4
  const 4
  add
  load4
  arg 8
  const text
  arg 12
  syscall 543
  const 0
  ne addbot_failed
  local 68
  load4
  load4
  arg 8
  const 4
  arg 12
  const text
  arg 16
  const 256
  arg 20
  syscall 506
  pop
  local 68
  load4
  load4
  arg 8
  const 5
  arg 12
  const token
  arg 16
  const 64
  arg 20
  syscall 506
  pop
  local 68
  load4
  const 12
  add
  load4
  arg 8
  const text
  arg 12
  const token
  arg 16
  syscall 522
  const 0
  eq addbot_ready
addbot_failed:
  const addbot_prefix
  arg 8
  const name
  arg 12
  const noweights_text
  arg 16
  callp print3
  pop
  local 64
  load4
  arg 8
  callp freebot
  pop
  local 64
  load4
  arg 8
  syscall 35
  pop
  const 0
  leave 80
addbot_ready:
  local 68
  load4
  const 12
  add
  load4
  arg 8
  const name
  arg 12
  local 64
  load4
  arg 16
  syscall 524
  pop
  local 68
  load4
  const 84
  add
  arg 8
  const 32
  arg 12
  const name
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  const 0
  store1
  const text
  arg 8
  const 256
  arg 12
  const name_key
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 256
  arg 12
  const name
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 256
  arg 12
  const skill_key
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 256
  arg 12
  const skill
  arg 16
  const 0
  arg 20
  callp append
  pop
  local 64
  load4
  arg 8
  const text
  arg 12
  syscall 21
  pop
  local 64
  load4
  arg 8
  callp begin
  pop
  const addbot_prefix
  arg 8
  const name
  arg 12
  const entered_text
  arg 16
  callp print3
  pop
  local 68
  load4
  const 12
  add
  load4
  arg 8
  const game_enter
  arg 12
  const 0
  arg 16
  const 0
  arg 20
  const 0
  arg 24
  const 0
  arg 28
  const 0
  arg 32
  const 0
  arg 36
  const 0
  arg 40
  const 0
  arg 44
  const 0
  arg 48
  syscall 513
  pop
  local 68
  load4
  const 12
  add
  load4
  arg 8
  local 64
  load4
  arg 12
  const 0
  arg 16
  syscall 516
  pop
  const 0
  leave 80
.endproc

; connect(n, isBot): a player's name from its userinfo, for its chat; a bot the module
; does not know (kept over a restart or a level change) is refused. Record address at
; 24, i at 28; arguments at 40, 44.
.proc connect 32
  local 44
  load4
  const 0
  eq connect_player
  const bots
  local 40
  load4
  const 116
  muli
  add
  load4
  const 0
  ne connect_known
  const stay_text
  leave 32
connect_known:
  const 0
  leave 32
connect_player:
  local 24
  const bots
  local 40
  load4
  const 116
  muli
  add
  store4
  local 24
  load4
  arg 8
  const 0
  arg 12
  const 116
  arg 16
  syscall 100
  pop
  local 40
  load4
  arg 8
  const text
  arg 12
  const 256
  arg 16
  syscall 20
  pop
  local 28
  const 0
  store4
connect_loop:
  const text
  local 28
  load4
  add
  load1
  const 0
  eq connect_done
  const text
  local 28
  load4
  add
  arg 8
  const name_key
  arg 12
  callp prefix
  const 0
  eq connect_next
  local 24
  load4
  const 84
  add
  arg 8
  const 32
  arg 12
  const text
  local 28
  load4
  add
  const 6
  add
  arg 16
  const 92
  arg 20
  callp append
  pop
  const 0
  leave 32
connect_next:
  local 28
  local 28
  load4
  const 1
  add
  store4
  jmp connect_loop
connect_done:
  const 0
  leave 32
.endproc

; clientcmd(n): "say TEXT" goes to every client as `chat "NAME: TEXT"`. argc at 28, i
; at 32, n at 48.
.proc clientcmd 40
  const 0
  arg 8
  const token
  arg 12
  const 64
  arg 16
  syscall 9
  pop
  const say_name
  arg 8
  callp tokenis
  const 0
  ne clientcmd_say
  const 0
  leave 40
clientcmd_say:
  local 28
  syscall 8
  store4
  const text
  const 0
  store1
  const text
  arg 8
  const 256
  arg 12
  const chat_open
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 256
  arg 12
  const bots+84
  local 48
  load4
  const 116
  muli
  add
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 256
  arg 12
  const colon
  arg 16
  const 0
  arg 20
  callp append
  pop
  local 32
  const 1
  store4
clientcmd_loop:
  local 32
  load4
  local 28
  load4
  gei clientcmd_done
  local 32
  load4
  arg 8
  const token
  arg 12
  const 64
  arg 16
  syscall 9
  pop
  const text
  arg 8
  const 255
  arg 12
  const space
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 255
  arg 12
  const token
  arg 16
  const 0
  arg 20
  callp append
  pop
  local 32
  local 32
  load4
  const 1
  add
  store4
  jmp clientcmd_loop
clientcmd_done:
  const text
  arg 8
  const 256
  arg 12
  const quote
  arg 16
  const 0
  arg 20
  callp append
  pop
  const -1
  arg 8
  const text
  arg 12
  syscall 17
  pop
  const 0
  leave 40
.endproc

; updateentity(e): the library is told where a linked player or item is. Entity
; address at 24, e at 40.
.proc updateentity 32
  local 24
  const ents
  local 40
  load4
  const 516
  muli
  add
  store4
  local 24
  load4
  const 416
  add
  load4
  const 0
  eq update_done
  local 24
  load4
  const 4
  add
  load4
  const 0
  eq update_done
  const state
  arg 8
  const 0
  arg 12
  const 112
  arg 16
  syscall 100
  pop
  const state
  local 24
  load4
  const 4
  add
  load4
  store4
  const state+8
  local 24
  load4
  const 488
  add
  block_copy 12
  const state+32
  local 24
  load4
  const 488
  add
  block_copy 12
  const state+44
  local 24
  load4
  const 436
  add
  block_copy 12
  const state+56
  local 24
  load4
  const 448
  add
  block_copy 12
  const state+68
  const 1023
  store4
  const state+72
  const 2
  store4
  const state+76
  local 24
  load4
  const 160
  add
  load4
  store4
  local 40
  load4
  arg 8
  const state
  arg 12
  syscall 207
  pop
update_done:
  const 0
  leave 32
.endproc

; botthink(n, time): a new long-term item goal when the bot has none, reached it or
; gave it 10 seconds; the library's move toward it; its input as the bot's user
; command (looking along the move, forward at the library's speed, 400 the full
; stick), which the player movement runs; the items it touches picked up. Record
; address at 24, player state address at 28, i at 32, item address at 36, yaw at 40,
; forward at 44; arguments at 56, 60.
.proc botthink 48
  local 24
  const bots
  local 56
  load4
  const 116
  muli
  add
  store4
  local 28
  const clients
  local 56
  load4
  const 468
  muli
  add
  store4
  const initmove
  arg 8
  const 0
  arg 12
  const 68
  arg 16
  syscall 100
  pop
  const initmove
  local 28
  load4
  const 20
  add
  block_copy 12
  const initmove+12
  local 28
  load4
  const 32
  add
  block_copy 12
  const initmove+36
  local 56
  load4
  store4
  const initmove+40
  local 56
  load4
  store4
  const initmove+48
  const 2
  store4
  const initmove+52
  local 28
  load4
  const 152
  add
  block_copy 12
  local 28
  load4
  const 68
  add
  load4
  const 1023
  eq botthink_flags
  const initmove+64
  const 2
  store4
botthink_flags:
  local 24
  load4
  const 8
  add
  load4
  arg 8
  const initmove
  arg 12
  syscall 557
  pop
  local 24
  load4
  const 16
  add
  load4
  const 0
  eq botthink_nogoal
  local 60
  load4
  local 24
  load4
  const 20
  add
  load4
  sub
  const 10000
  gti botthink_drop
  local 28
  load4
  const 20
  add
  arg 8
  local 24
  load4
  const 28
  add
  arg 12
  syscall 537
  const 0
  eq botthink_nogoal
botthink_drop:
  local 24
  load4
  const 16
  add
  const 0
  store4
botthink_nogoal:
  local 24
  load4
  const 16
  add
  load4
  const 0
  ne botthink_move
  local 24
  load4
  const 4
  add
  load4
  arg 8
  syscall 529
  pop
  local 24
  load4
  const 4
  add
  load4
  arg 8
  local 28
  load4
  const 20
  add
  arg 12
  const inventory
  arg 16
  const 0x8009E
  arg 20
  syscall 535
  const 0
  eq botthink_move
  local 24
  load4
  const 4
  add
  load4
  arg 8
  local 24
  load4
  const 28
  add
  arg 12
  syscall 533
  pop
  local 24
  load4
  const 16
  add
  const 1
  store4
  local 24
  load4
  const 20
  add
  local 60
  load4
  store4
botthink_move:
  local 24
  load4
  const 16
  add
  load4
  const 0
  eq botthink_input
  const result
  arg 8
  local 24
  load4
  const 8
  add
  load4
  arg 12
  local 24
  load4
  const 28
  add
  arg 16
  const 0x8009E
  arg 20
  syscall 549
  pop
  const result
  load4
  const 0
  eq botthink_input
  local 24
  load4
  const 8
  add
  load4
  arg 8
  syscall 551
  pop
  local 24
  load4
  const 16
  add
  const 0
  store4
botthink_input:
  local 56
  load4
  arg 8
  constf 0.0
  arg 12
  const input
  arg 16
  syscall 422
  pop
  local 56
  load4
  arg 8
  syscall 423
  pop
  const botcmd
  arg 8
  const 0
  arg 12
  const 24
  arg 16
  syscall 100
  pop
  const botcmd
  local 60
  load4
  store4
  const input+16
  load4
  constf 0.0
  lef botthink_view
  local 40
  const input+8
  load4
  arg 8
  const input+4
  load4
  arg 12
  syscall 105
  store4
  local 24
  load4
  const 24
  add
  local 40
  load4
  constf 10430.378
  mulf
  cvfi
  const 65535
  band
  store4
  local 44
  const input+16
  load4
  constf 0.3175
  mulf
  store4
  local 44
  load4
  constf 127.0
  lef botthink_forward
  local 44
  constf 127.0
  store4
botthink_forward:
  const botcmd+21
  local 44
  load4
  cvfi
  store1
botthink_view:
  const botcmd+8
  local 24
  load4
  const 24
  add
  load4
  store4
  const input+32
  load4
  const 48
  band
  const 0
  eq botthink_buttons
  const botcmd+23
  const 127
  store1
botthink_buttons:
  const botcmd+16
  const input+32
  load4
  const 1
  band
  store4
  local 56
  load4
  arg 8
  const botcmd
  arg 12
  syscall 211
  pop
  local 32
  const 0
  store4
botthink_items:
  local 32
  load4
  const numitems
  load4
  gei botthink_done
  local 36
  const ents+37152
  local 32
  load4
  const 516
  muli
  add
  store4
  local 36
  load4
  const 416
  add
  load4
  const 0
  eq botthink_next
  const touch
  local 36
  load4
  const 488
  add
  block_copy 12
  local 28
  load4
  const 20
  add
  arg 8
  const touch
  arg 12
  syscall 537
  const 0
  eq botthink_next
  local 36
  load4
  arg 8
  syscall 31
  pop
  local 24
  load4
  const 84
  add
  arg 8
  const picked_text
  arg 12
  const itemclass
  local 32
  load4
  const 32
  muli
  add
  arg 16
  callp print3
  pop
  const newline
  arg 8
  syscall 0
  pop
botthink_next:
  local 32
  local 32
  load4
  const 1
  add
  store4
  jmp botthink_items
botthink_done:
  const 0
  leave 48
.endproc

; botframe(time): the library's frame, every linked player and item to it once it has
; its reachabilities, then each bot's think. i at 24, time at 40.
.proc botframe 32
  const botlib
  load4
  const 0
  eq botframe_done
  local 40
  load4
  cvif
  constf 0.001
  mulf
  arg 8
  syscall 205
  pop
  ; while the library computes the reachabilities, over frames, bots wait
  syscall 304
  const 0
  eq botframe_done
  local 24
  const 0
  store4
botframe_ents:
  local 24
  load4
  const 104
  gei botframe_items
  local 24
  load4
  arg 8
  callp updateentity
  pop
  local 24
  local 24
  load4
  const 1
  add
  store4
  jmp botframe_ents
botframe_items:
  syscall 542
  pop
  local 24
  const 0
  store4
botframe_bots:
  local 24
  load4
  const 64
  gei botframe_done
  const bots
  local 24
  load4
  const 116
  muli
  add
  load4
  const 0
  eq botframe_next
  local 24
  load4
  arg 8
  local 40
  load4
  arg 12
  callp botthink
  pop
botframe_next:
  local 24
  local 24
  load4
  const 1
  add
  store4
  jmp botframe_bots
botframe_done:
  const 0
  leave 32
.endproc

; init(restart): ent at 40, restart at 56.
.proc init 48
  const started
  arg 8
  syscall 0
  pop
  const ents
  arg 8
  const 104
  arg 12
  const 516
  arg 16
  const clients
  arg 20
  const 468
  arg 24
  syscall 15
  pop
  ; the mover: number 64, a 32-unit solid box at (0, 0, 64)
  const ents+33024
  const 64
  store4
  const ents+33460
  constf -16.0
  store4
  const ents+33464
  constf -16.0
  store4
  const ents+33468
  constf -16.0
  store4
  const ents+33472
  constf 16.0
  store4
  const ents+33476
  constf 16.0
  store4
  const ents+33480
  constf 16.0
  store4
  const ents+33484
  const 1
  store4
  const ents+33520
  constf 64.0
  store4
  const ents+33024
  arg 8
  syscall 30
  pop
  callp spawnmodels
  pop
  ; the bot library with the level's area file, while bot_enable is set and the level
  ; has an area file (none: quietly no bots); a restart finds it kept. Then the spawn
  ; point and the items
  const botlib
  const 0
  store4
  const numitems
  const 0
  store4
  local 56
  load4
  const 0
  eq init_setup
  syscall 304
  const 0
  eq init_box
  jmp init_loaded
init_setup:
  const botenable_var
  arg 8
  syscall 6
  const 0
  eq init_box
  const mapname_var
  arg 8
  const token
  arg 12
  const 64
  arg 16
  syscall 7
  pop
  const text
  const 0
  store1
  const text
  arg 8
  const 256
  arg 12
  const maps_dir
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 256
  arg 12
  const token
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 256
  arg 12
  const aas_suffix
  arg 16
  const 0
  arg 20
  callp append
  pop
  const text
  arg 8
  const 0
  arg 12
  const 0
  arg 16
  syscall 10
  const 0
  lti init_box
  const checksum_var
  arg 8
  const text
  arg 12
  const 256
  arg 16
  syscall 7
  pop
  const checksum_var
  arg 8
  const text
  arg 12
  syscall 202
  pop
  syscall 200
  const 0
  ne init_box
  const token
  arg 8
  syscall 206
  const 0
  ne init_box
init_loaded:
  const botlib
  const 1
  store4
  local 40
  const 0
  arg 8
  syscall 310
  store4
init_spawn:
  local 40
  load4
  const 0
  eq init_items
  local 40
  load4
  arg 8
  const classname_key
  arg 12
  const name
  arg 16
  const 32
  arg 20
  syscall 311
  const 0
  eq init_next
  const name
  arg 8
  const start_class
  arg 12
  callp prefix
  const 0
  eq init_next
  local 40
  load4
  arg 8
  const origin_key
  arg 12
  const spawn
  arg 16
  syscall 312
  const 0
  eq init_next
  jmp init_items
init_next:
  local 40
  local 40
  load4
  arg 8
  syscall 310
  store4
  jmp init_spawn
init_items:
  callp spawnitems
  pop
init_box:
  ; the box an item is touched in (the set-up's look-ups use the record before)
  const touch+16
  constf -15.0
  store4
  const touch+28
  constf 15.0
  store4
  const touch+20
  constf -15.0
  store4
  const touch+32
  constf 15.0
  store4
  const touch+24
  constf -15.0
  store4
  const touch+36
  constf 15.0
  store4
  const 0
  leave 48
.endproc

; nexttoken(): the next entity token into token; 0 at the end of the text.
.proc nexttoken 16
  const token
  arg 8
  const 64
  arg 12
  syscall 37
  leave 16
.endproc

; tokenis(text): 1 when token equals text. i at 8, text at 24.
.proc tokenis 16
  local 8
  const 0
  store4
tokenis_loop:
  const token
  local 8
  load4
  add
  load1
  local 24
  load4
  local 8
  load4
  add
  load1
  ne tokenis_no
  local 24
  load4
  local 8
  load4
  add
  load1
  const 0
  eq tokenis_yes
  local 8
  local 8
  load4
  const 1
  add
  store4
  jmp tokenis_loop
tokenis_no:
  const 0
  leave 16
tokenis_yes:
  const 1
  leave 16
.endproc

; spawnmodels(): every "model" "*N" of the entities to the next entity from 65 up to
; the items.
; next at 40, entity address at 44.
.proc spawnmodels 48
  local 40
  const 65
  store4
models_loop:
  callp nexttoken
  const 0
  eq models_done
  const model_key
  arg 8
  callp tokenis
  const 0
  eq models_loop
  callp nexttoken
  const 0
  eq models_done
  const token
  load1
  const 42
  ne models_loop
  local 40
  load4
  const 72
  gei models_loop
  local 44
  const ents
  local 40
  load4
  const 516
  muli
  add
  store4
  local 44
  load4
  local 40
  load4
  store4
  local 44
  load4
  arg 8
  const token
  arg 12
  syscall 23
  pop
  local 40
  local 40
  load4
  const 1
  add
  store4
  jmp models_loop
models_done:
  const 0
  leave 48
.endproc

; placeplayer(n): the entity follows the player state's origin. Entity address at 40,
; origin address at 44, n at 56.
.proc placeplayer 48
  local 40
  const ents
  local 56
  load4
  const 516
  muli
  add
  store4
  local 44
  const clients+20
  local 56
  load4
  const 468
  muli
  add
  store4
  local 40
  load4
  const 488
  add
  local 44
  load4
  block_copy 12
  local 40
  load4
  const 24
  add
  local 44
  load4
  block_copy 12
  local 40
  load4
  arg 8
  syscall 30
  pop
  const 0
  leave 48
.endproc

; begin(n): players start on a grid from the spawn point (in the first room, 40 units
; up). Entity address at 40, player state address at 44, n at 56.
.proc begin 48
  local 40
  const ents
  local 56
  load4
  const 516
  muli
  add
  store4
  local 44
  const clients
  local 56
  load4
  const 468
  muli
  add
  store4
  local 44
  load4
  arg 8
  const 0
  arg 12
  const 468
  arg 16
  syscall 100
  pop
  local 40
  load4
  local 56
  load4
  store4
  local 40
  load4
  const 436
  add
  const pmins
  block_copy 12
  local 40
  load4
  const 448
  add
  const pmaxs
  block_copy 12
  local 40
  load4
  const 460
  add
  const 0x2000000
  store4
  local 44
  load4
  const 140
  add
  local 56
  load4
  store4
  local 44
  load4
  const 68
  add
  const 1023
  store4
  local 40
  load4
  const 4
  add
  const 1
  store4
  ; origin: the spawn point and (n & 7) * 48, (n >> 3) * 48 from it
  local 44
  load4
  const 20
  add
  const spawn
  load4
  local 56
  load4
  const 7
  band
  const 48
  muli
  cvif
  addf
  store4
  local 44
  load4
  const 24
  add
  const spawn+4
  load4
  local 56
  load4
  const 3
  rshi
  const 48
  muli
  cvif
  addf
  store4
  local 44
  load4
  const 28
  add
  const spawn+8
  load4
  store4
  local 56
  load4
  arg 8
  callp placeplayer
  pop
  const 0
  leave 48
.endproc

; trace(result, start, end, n): the player's box from start to end, passing n, against
; solids, player clip and bodies. Arguments at 56, 60, 64, 68.
.proc trace 48
  local 56
  load4
  arg 8
  local 60
  load4
  arg 12
  const pmins
  arg 16
  const pmaxs
  arg 20
  local 64
  load4
  arg 24
  local 68
  load4
  arg 28
  const 0x2010001
  arg 32
  syscall 24
  pop
  const 0
  leave 48
.endproc

; moveaxis(n, axis, d, onGround): as far along one axis as the world allows; on the
; ground a blocked move is tried again raised by 18 units and kept, set down again,
; when it got further. Origin address at 40, address of endv[axis] at 44; arguments
; at 56, 60, 64, 68.
.proc moveaxis 48
  local 40
  const clients+20
  local 56
  load4
  const 468
  muli
  add
  store4
  local 44
  const endv
  local 60
  load4
  const 4
  muli
  add
  store4
  local 64
  load4
  constf 0.0
  eqf axis_done
  const endv
  local 40
  load4
  block_copy 12
  local 44
  load4
  local 44
  load4
  load4
  local 64
  load4
  addf
  store4
  const tr
  arg 8
  local 40
  load4
  arg 12
  const endv
  arg 16
  local 56
  load4
  arg 20
  callp trace
  pop
  const tr+8
  load4
  constf 1.0
  gef axis_keep
  local 68
  load4
  const 0
  eq axis_keep
  ; raised by a step
  const endv
  local 40
  load4
  block_copy 12
  const endv+8
  const endv+8
  load4
  constf 18.0
  addf
  store4
  const up
  arg 8
  local 40
  load4
  arg 12
  const endv
  arg 16
  local 56
  load4
  arg 20
  callp trace
  pop
  ; along the axis from there
  const endv
  const up+12
  block_copy 12
  local 44
  load4
  local 44
  load4
  load4
  local 64
  load4
  addf
  store4
  const step
  arg 8
  const up+12
  arg 12
  const endv
  arg 16
  local 56
  load4
  arg 20
  callp trace
  pop
  const step+8
  load4
  const tr+8
  load4
  lef axis_keep
  ; set down again
  const endv
  const step+12
  block_copy 12
  const endv+8
  const endv+8
  load4
  constf 18.0
  subf
  store4
  const tr
  arg 8
  const step+12
  arg 12
  const endv
  arg 16
  local 56
  load4
  arg 20
  callp trace
  pop
axis_keep:
  local 40
  load4
  const tr+12
  block_copy 12
axis_done:
  const 0
  leave 48
.endproc

; think(n): walking by the user command. Player state address at 40, msec at 44, dt
; at 48, yaw at 52, radians at 56, cosine at 60, sine at 64, onGround at 68, n at 88.
.proc think 80
  local 88
  load4
  arg 8
  const ucmd
  arg 12
  syscall 36
  pop
  local 40
  const clients
  local 88
  load4
  const 468
  muli
  add
  store4
  local 44
  const ucmd
  load4
  local 40
  load4
  load4
  sub
  store4
  local 40
  load4
  const ucmd
  load4
  store4
  local 44
  load4
  const 1
  lti think_done
  local 44
  load4
  const 200
  lei think_msec_ok
  local 44
  const 200
  store4
think_msec_ok:
  local 48
  local 44
  load4
  cvif
  constf 0.001
  mulf
  store4
  ; yaw = (angles[1] + delta_angles[1]) & 65535
  local 52
  const ucmd+8
  load4
  local 40
  load4
  const 60
  add
  load4
  add
  const 65535
  band
  store4
  local 40
  load4
  const 156
  add
  local 52
  load4
  cvif
  constf 0.0054931640625
  mulf
  store4
  local 56
  local 52
  load4
  cvif
  constf 9.5873799e-05
  mulf
  store4
  local 60
  local 56
  load4
  arg 8
  syscall 104
  store4
  local 64
  local 56
  load4
  arg 8
  syscall 103
  store4
  local 68
  const 0
  store4
  local 40
  load4
  const 68
  add
  load4
  const 1023
  eq think_air
  local 68
  const 1
  store4
  ; on the ground: velocity x = (fwd * c + right * s) * 2.5
  local 40
  load4
  const 32
  add
  const ucmd+21
  load1
  sex8
  cvif
  local 60
  load4
  mulf
  const ucmd+22
  load1
  sex8
  cvif
  local 64
  load4
  mulf
  addf
  constf 2.5
  mulf
  store4
  ; velocity y = (fwd * s - right * c) * 2.5
  local 40
  load4
  const 36
  add
  const ucmd+21
  load1
  sex8
  cvif
  local 64
  load4
  mulf
  const ucmd+22
  load1
  sex8
  cvif
  local 60
  load4
  mulf
  subf
  constf 2.5
  mulf
  store4
  ; up stick: jump
  const ucmd+23
  load1
  sex8
  const 0
  lei think_air
  local 40
  load4
  const 40
  add
  constf 270.0
  store4
think_air:
  ; gravity
  local 40
  load4
  const 40
  add
  local 40
  load4
  const 40
  add
  load4
  constf 800.0
  local 48
  load4
  mulf
  subf
  store4
  local 88
  load4
  arg 8
  const 0
  arg 12
  local 40
  load4
  const 32
  add
  load4
  local 48
  load4
  mulf
  arg 16
  local 68
  load4
  arg 20
  callp moveaxis
  pop
  local 88
  load4
  arg 8
  const 1
  arg 12
  local 40
  load4
  const 36
  add
  load4
  local 48
  load4
  mulf
  arg 16
  local 68
  load4
  arg 20
  callp moveaxis
  pop
  ; the vertical move; stopped going down stands the player on what stopped it
  const endv
  local 40
  load4
  const 20
  add
  block_copy 12
  const endv+8
  const endv+8
  load4
  local 40
  load4
  const 40
  add
  load4
  local 48
  load4
  mulf
  addf
  store4
  const tr
  arg 8
  local 40
  load4
  const 20
  add
  arg 12
  const endv
  arg 16
  local 88
  load4
  arg 20
  callp trace
  pop
  local 40
  load4
  const 20
  add
  const tr+12
  block_copy 12
  local 40
  load4
  const 68
  add
  const 1023
  store4
  const tr+8
  load4
  constf 1.0
  gef think_placed
  local 40
  load4
  const 40
  add
  load4
  constf 0.0
  gef think_stopped
  local 40
  load4
  const 68
  add
  const tr+52
  load4
  store4
think_stopped:
  local 40
  load4
  const 40
  add
  constf 0.0
  store4
think_placed:
  local 88
  load4
  arg 8
  callp placeplayer
  pop
think_done:
  const 0
  leave 80
.endproc

; frame(time): x = (time >> 3) & 127 at 28, time at 40.
.proc frame 32
  local 28
  local 40
  load4
  const 3
  rshi
  const 127
  band
  cvif
  store4
  const ents+33512
  local 28
  load4
  store4
  const ents+33048
  local 28
  load4
  store4
  const ents+33024
  arg 8
  syscall 30
  pop
  const 0
  leave 32
.endproc
