" Test helper: writes, for each line of the current buffer, one item per field as
" the syntax shows it, "COLUMN:TEXT=GROUP", separated by single blanks, into the
" file named by $OUT. An item starts after a blank or where the group changes, and
" runs over the non-blanks of its group.
let s:out = []
for s:l in range(1, line('$'))
  let s:text = getline(s:l)
  let s:items = []
  let s:item = ''
  let s:previous = ''
  for s:c in range(0, strlen(s:text) - 1)
    let s:group = synIDattr(synID(s:l, s:c + 1, 1), 'name')
    if s:text[s:c] == ' '
      let s:previous = ''
      continue
    endif
    if s:group != s:previous || s:c == 0 || s:text[s:c - 1] == ' '
      if s:item != ''
        call add(s:items, s:item . '=' . s:previous)
      endif
      let s:item = (s:c + 1) . ':'
    endif
    let s:item .= s:text[s:c]
    let s:previous = s:group
    if s:c + 1 == strlen(s:text) || s:text[s:c + 1] == ' '
      call add(s:items, s:item . '=' . s:group)
      let s:item = ''
    endif
  endfor
  call add(s:out, join(s:items, ' '))
endfor
call writefile(s:out, $OUT)
