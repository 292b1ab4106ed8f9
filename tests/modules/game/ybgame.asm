; The sample server game module in bytecode; ybgame.cpp is the same logic natively,
; step for step. Entities are 516 bytes: number at 0, pos.trBase at 24, contents at
; 460, mins at 436, maxs at 448, origin at 488. Entity 64 (offset 33024) is the mover,
; the map's inline models go to 65 on. Player states are 468 bytes: commandTime at 0,
; origin at 20, velocity at 32, delta_angles at 56, groundEntityNum at 68, clientNum at
; 140, viewangles at 152. User commands: serverTime at 0, angles at 4, forwardmove at
; 21, rightmove at 22, upmove at 23. Trace results: fraction at 8, endPos at 12,
; entityNum at 52.
.version 2

; address 0 reads as a null pointer to the engine, so nothing lives there
.data
reserved: .word 0
pmins:   .float -15.0 -15.0 -24.0
pmaxs:   .float 15.0 15.0 32.0
.lit
started:   .string "ybgame: started\n"
model_key: .string "model"
addbot_name: .string "addbot"
botlib_var: .string "yb_botlib"
botenable_var: .string "bot_enable"
addbot_text: .string "addbot: bot library set-up returned "
newline: .string "\n"
.align 4
.bss
ents:    .space 37152
clients: .space 29952
ucmd:    .space 24
token:   .space 64
tr:      .space 56
up:      .space 56
step:    .space 56
endv:    .space 12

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
  const 0
  leave 32
.endproc

; command(): "addbot" reports the bot library's set-up result kept in yb_botlib;
; anything else is not the module's.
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
  const botlib_var
  arg 8
  const token
  arg 12
  const 64
  arg 16
  syscall 7
  pop
  const addbot_text
  arg 8
  syscall 0
  pop
  const token
  arg 8
  syscall 0
  pop
  const newline
  arg 8
  syscall 0
  pop
  const 1
  leave 24
.endproc

; init(restart): restart at 40.
.proc init 32
  const started
  arg 8
  syscall 0
  pop
  const ents
  arg 8
  const 72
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
  ; the bot library with the level (restart flag at 40) while bot_enable is set, its
  ; result kept in yb_botlib
  local 40
  load4
  const 0
  ne init_done
  const botenable_var
  arg 8
  syscall 6
  const 0
  eq init_done
  syscall 200
  arg 12
  const token
  arg 8
  syscall 112
  pop
  const botlib_var
  arg 8
  const token
  arg 12
  syscall 5
  pop
init_done:
  const 0
  leave 32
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

; spawnmodels(): every "model" "*N" of the entities to the next entity from 65 on.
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

; begin(n): players start on a grid in the first room, 40 units up. Entity address
; at 40, player state address at 44, n at 56.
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
  ; origin: (-384 + (n & 7) * 48, -192 + (n >> 3) * 48, 64)
  local 44
  load4
  const 20
  add
  const -384
  local 56
  load4
  const 7
  band
  const 48
  muli
  add
  cvif
  store4
  local 44
  load4
  const 24
  add
  const -192
  local 56
  load4
  const 3
  rshi
  const 48
  muli
  add
  cvif
  store4
  local 44
  load4
  const 28
  add
  constf 64.0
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
