" Vim compiler file for sigdesign source, which makes NAME.SGA and NAME.SGC from a
" symbolic source NAME.sgs. :compiler sigdesign, then :make translates the file
" being edited, and the quickfix list holds every diagnostic, the translator's and
" the assembler's, at the line and column of the symbolic source:
"   NAME.sgs:LINE:COLUMN: ошибка: WHAT
" with the column in bytes of the line.
scriptencoding utf-8

if exists('current_compiler')
  finish
endif
let current_compiler = 'sigdesign'

if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif

CompilerSet makeprg=sigdesign\ source\ %:S
CompilerSet errorformat=%f:%l:%c:\ ошибка:\ %m,sigdesign:\ ошибка:\ %m,%-G%.%#
