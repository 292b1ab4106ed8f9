; The game-like benchmark module in bytecode; vmgame.cpp is the same logic as a native
; library.
.version 2

.data
magic:  .word 0x5647414D
.bss
ents:   .space 13312
saved:  .space 13312
tr:     .space 20
endv:   .space 12

.code
; vmMain(command, a0, a1, a2): frame 32, arguments at 40, 44, 48, 52.
.proc vmMain 32
  local 40
  load4
  const 0
  ne not_run
  local 44
  load4
  arg 8
  callp run
  leave 32
not_run:
  const 0
  leave 32
.endproc

; run(frames): outgoing arguments at 8..20, f at 24, e at 28, p at 32, sum at 36,
; frames at 56.
.proc run 48
  local 28
  const 0
  store4
init_test:
  local 28
  load4
  const 64
  gei init_done
  local 32
  const ents
  local 28
  load4
  const 208
  muli
  add
  store4
  local 32
  load4
  local 28
  load4
  store4
  local 32
  load4
  const 4
  add
  local 28
  load4
  const 8
  muli
  cvif
  store4
  local 32
  load4
  const 8
  add
  local 28
  load4
  const 4
  muli
  cvif
  store4
  local 32
  load4
  const 12
  add
  local 28
  load4
  const 64
  add
  cvif
  store4
  local 32
  load4
  const 16
  add
  local 28
  load4
  const 1
  add
  cvif
  store4
  local 32
  load4
  const 20
  add
  constf 2
  store4
  local 32
  load4
  const 24
  add
  const -3
  local 28
  load4
  sub
  cvif
  store4
  local 32
  load4
  const 204
  add
  const 0
  store4
  local 28
  local 28
  load4
  const 1
  add
  store4
  jmp init_test
init_done:
  local 36
  const 0
  store4
  local 24
  const 0
  store4
frame_test:
  local 24
  load4
  local 56
  load4
  gei done
  local 28
  const 0
  store4
ent_test:
  local 28
  load4
  const 64
  gei frame_next
  local 32
  const ents
  local 28
  load4
  const 208
  muli
  add
  store4
  const saved
  local 28
  load4
  const 208
  muli
  add
  local 32
  load4
  block_copy 208
  local 32
  load4
  const 4
  add
  local 32
  load4
  const 4
  add
  load4
  local 32
  load4
  const 16
  add
  load4
  constf 0.05
  mulf
  addf
  store4
  local 32
  load4
  const 8
  add
  local 32
  load4
  const 8
  add
  load4
  local 32
  load4
  const 20
  add
  load4
  constf 0.05
  mulf
  addf
  store4
  local 32
  load4
  const 12
  add
  local 32
  load4
  const 12
  add
  load4
  local 32
  load4
  const 24
  add
  load4
  constf 0.05
  mulf
  addf
  store4
  const endv+0
  local 32
  load4
  const 4
  add
  load4
  local 32
  load4
  const 16
  add
  load4
  constf 0.1
  mulf
  addf
  store4
  const endv+4
  local 32
  load4
  const 8
  add
  load4
  local 32
  load4
  const 20
  add
  load4
  constf 0.1
  mulf
  addf
  store4
  const endv+8
  local 32
  load4
  const 12
  add
  load4
  local 32
  load4
  const 24
  add
  load4
  constf 0.1
  mulf
  addf
  store4
  const tr
  arg 8
  local 32
  load4
  const 4
  add
  arg 12
  const endv
  arg 16
  local 28
  load4
  arg 20
  syscall 1
  pop
  const tr
  load4
  constf 1
  gef clear
  local 32
  load4
  const 24
  add
  local 32
  load4
  const 24
  add
  load4
  negf
  store4
clear:
  local 32
  load4
  const 4
  add
  const tr+4
  block_copy 12
  local 32
  load4
  arg 8
  syscall 2
  pop
  local 36
  local 36
  load4
  local 32
  load4
  const 204
  add
  load4
  add
  store4
  local 28
  local 28
  load4
  const 1
  add
  store4
  jmp ent_test
frame_next:
  local 24
  local 24
  load4
  const 1
  add
  store4
  jmp frame_test
done:
  local 36
  load4
  leave 48
.endproc
