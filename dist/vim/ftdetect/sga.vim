" Vim file-type detection for Intel 2920 assembler sources (.SGA, .sga).
" The sources are CP866 text (DOS Cyrillic): read them as such, so that Russian
" comments show, and write them back the same way.
augroup sga_filetype
  autocmd!
  autocmd BufNewFile,BufRead *.SGA,*.sga setfiletype sga
  autocmd BufReadPre *.SGA,*.sga let s:fileencodings = &fileencodings | set fileencodings=cp866
  autocmd BufReadPost *.SGA,*.sga if exists('s:fileencodings') | let &fileencodings = s:fileencodings | endif
augroup END
