" Vim file-type detection for the symbolic sources of the Intel 2920 (.sgs, .SGS),
" which sigdesign source turns into five-field sources. They are CP866 text like
" the .SGA files: read them as such, and write them back the same way.
augroup sgs_filetype
  autocmd!
  autocmd BufNewFile,BufRead *.sgs,*.SGS setfiletype sgs
  autocmd BufReadPre *.sgs,*.SGS let s:fileencodings = &fileencodings | set fileencodings=cp866
  autocmd BufReadPost *.sgs,*.SGS if exists('s:fileencodings') | let &fileencodings = s:fileencodings | endif
augroup END
