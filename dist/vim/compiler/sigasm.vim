" Vim compiler file for sigasm, the Intel 2920 cross assembler.
" :compiler sigasm, then :make assembles the file being edited with --strict, and
" the quickfix list holds its bad fields; each line of sigasm's diagnostics reads
"   NAME.SGA:LINE:COLUMN: ошибка: FIELD "TEXT": REASON
" with the column in bytes of the line. The console output is not listed.
scriptencoding utf-8

if exists('current_compiler')
  finish
endif
let current_compiler = 'sigasm'

if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif

CompilerSet makeprg=sigasm\ --strict\ %:S
CompilerSet errorformat=%f:%l:%c:\ ошибка:\ %m,sigasm:\ ошибка:\ %m,%-G%.%#
