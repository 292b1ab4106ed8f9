; The test module in bytecode; testmod.cpp is the same logic as a native library.
.version 2

.data
magic:  .word 0x12345678
.lit
hello:  .string "hello dravik"
.bss
src:    .space 256
dst:    .space 256

.code
; vmMain(command, a0, a1, a2): frame 32, arguments at 40, 44, 48, 52.
.proc vmMain 32
  local 40
  load4
  const 0
  ne not_add
  local 44
  load4
  local 48
  load4
  add
  leave 32
not_add:
  local 40
  load4
  const 1
  ne not_fib
  local 44
  load4
  arg 8
  callp fib
  leave 32
not_fib:
  local 40
  load4
  const 2
  ne not_loop
  local 44
  load4
  arg 8
  callp loop
  leave 32
not_loop:
  local 40
  load4
  const 3
  ne not_copy
  local 44
  load4
  arg 8
  callp copy
  leave 32
not_copy:
  local 40
  load4
  const 4
  ne not_float
  local 44
  load4
  arg 8
  local 48
  load4
  arg 12
  callp floatmath
  leave 32
not_float:
  local 40
  load4
  const 5
  ne not_sys
  local 44
  load4
  arg 8
  callp syscalls
  leave 32
not_sys:
  local 40
  load4
  const 6
  ne not_nested
  local 44
  load4
  arg 8
  syscall 2
  const 1
  add
  leave 32
not_nested:
  local 40
  load4
  const 8
  ne not_string
  const hello
  arg 8
  const 12
  arg 12
  syscall 3
  leave 32
not_string:
  local 40
  load4
  const 9
  ne not_divide
  local 44
  load4
  local 48
  load4
  divi
  leave 32
not_divide:
  local 40
  load4
  const 10
  ne not_poke
  local 44
  load4
  const 1
  store4
  const 0
  leave 32
not_poke:
  const 0
  leave 32
.endproc

; fib(n): frame 16, outgoing argument at 8, temporary at 12, n at 24.
.proc fib 16
  local 24
  load4
  const 2
  gei fib_rec
  local 24
  load4
  leave 16
fib_rec:
  local 12
  local 24
  load4
  const 1
  sub
  arg 8
  callp fib
  store4
  local 24
  load4
  const 2
  sub
  arg 8
  callp fib
  local 12
  load4
  add
  leave 16
.endproc

; loop(n): i at 8, sum at 12, n at 24.
.proc loop 16
  local 8
  const 0
  store4
  local 12
  const 0
  store4
loop_test:
  local 8
  load4
  local 24
  load4
  gei loop_done
  local 12
  local 12
  load4
  local 8
  load4
  local 8
  load4
  muli
  local 8
  load4
  const 3
  rshi
  bxor
  add
  store4
  local 8
  local 8
  load4
  const 1
  add
  store4
  jmp loop_test
loop_done:
  local 12
  load4
  leave 16
.endproc

; copy(n): r at 8, acc at 12, n at 24.
.proc copy 16
  local 8
  const 0
  store4
  local 12
  const 0
  store4
copy_test:
  local 8
  load4
  local 24
  load4
  gei copy_done
  const src
  local 8
  load4
  const 255
  band
  add
  local 8
  load4
  store1
  const dst
  const src
  block_copy 256
  local 12
  local 12
  load4
  const dst
  local 8
  load4
  const 7
  muli
  const 255
  band
  add
  load1
  add
  store4
  local 8
  local 8
  load4
  const 1
  add
  store4
  jmp copy_test
copy_done:
  local 12
  load4
  leave 16
.endproc

; floatmath(n, x0): i at 8, x at 12, n at 24, x0 at 28.
.proc floatmath 16
  local 8
  const 0
  store4
  local 12
  local 28
  load4
  store4
float_test:
  local 8
  load4
  local 24
  load4
  gei float_done
  local 12
  local 12
  load4
  constf 0.999
  mulf
  local 8
  load4
  cvif
  constf 0.001
  mulf
  addf
  store4
  local 8
  local 8
  load4
  const 1
  add
  store4
  jmp float_test
float_done:
  local 12
  load4
  constf 1000
  mulf
  cvfi
  leave 16
.endproc

; syscalls(n): i at 16, sum at 20, outgoing arguments at 8 and 12, n at 32.
.proc syscalls 24
  local 16
  const 0
  store4
  local 20
  const 0
  store4
sys_test:
  local 16
  load4
  local 32
  load4
  gei sys_done
  local 20
  local 16
  load4
  arg 8
  const 3
  arg 12
  syscall 1
  local 20
  load4
  add
  store4
  local 16
  local 16
  load4
  const 1
  add
  store4
  jmp sys_test
sys_done:
  local 20
  load4
  leave 24
.endproc
