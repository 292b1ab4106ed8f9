; The sample server game module in bytecode; ybgame.cpp is the same logic natively.
; Entities are 516 bytes: number at 0, pos.trBase at 24, contents at 460, mins at 436,
; maxs at 448, origin at 488. Entity 64 (offset 33024) is the mover, 65 (33540) the door.
.version 2

; address 0 reads as a null pointer to the engine, so nothing lives there
.data
reserved: .word 0
.lit
started: .string "ybgame: started\n"
door:    .string "*1"
.bss
ents:    .space 37152
clients: .space 29952
ucmd:    .space 24

.code
; vmMain(command, a0, a1, a2): frame 32, arguments at 40, 44, 48, 52.
.proc vmMain 32
  local 40
  load4
  const 0
  ne not_init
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
  const 0
  leave 32
.endproc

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
  ; the door: number 65, inline model 1
  const ents+33540
  const 65
  store4
  const ents+33540
  arg 8
  const door
  arg 12
  syscall 23
  pop
  const 0
  leave 32
.endproc

; begin(n): entity address at 28, n at 40.
.proc begin 32
  local 28
  const ents
  local 40
  load4
  const 516
  muli
  add
  store4
  local 28
  load4
  local 40
  load4
  store4
  local 28
  load4
  const 436
  add
  constf -15.0
  store4
  local 28
  load4
  const 440
  add
  constf -15.0
  store4
  local 28
  load4
  const 444
  add
  constf -24.0
  store4
  local 28
  load4
  const 448
  add
  constf 15.0
  store4
  local 28
  load4
  const 452
  add
  constf 15.0
  store4
  local 28
  load4
  const 456
  add
  constf 32.0
  store4
  local 28
  load4
  const 460
  add
  const 0x2000000
  store4
  local 28
  load4
  const 488
  add
  local 40
  load4
  const 40
  muli
  cvif
  store4
  local 28
  load4
  const 492
  add
  constf 0.0
  store4
  local 28
  load4
  const 496
  add
  constf 24.0
  store4
  local 28
  load4
  arg 8
  syscall 30
  pop
  const 0
  leave 32
.endproc

; think(n): entity address at 28, n at 40.
.proc think 32
  local 40
  load4
  arg 8
  const ucmd
  arg 12
  syscall 36
  pop
  local 28
  const ents
  local 40
  load4
  const 516
  muli
  add
  store4
  ; origin x += forwardmove * 0.125
  local 28
  load4
  const 488
  add
  local 28
  load4
  const 488
  add
  load4
  const ucmd+21
  load1
  sex8
  cvif
  constf 0.125
  mulf
  addf
  store4
  ; origin y -= rightmove * 0.125
  local 28
  load4
  const 492
  add
  local 28
  load4
  const 492
  add
  load4
  const ucmd+22
  load1
  sex8
  cvif
  constf 0.125
  mulf
  subf
  store4
  local 28
  load4
  arg 8
  syscall 30
  pop
  const 0
  leave 32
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
