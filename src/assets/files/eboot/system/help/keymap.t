                          Editor keys
    ------------------------------------------------------------
    Arrows          move the cursor     Home, End    line start, end
    Page Up, Down   move a page         Return       split the line
    Delete          delete the line     Insert       insert/overwrite
    Ctrl+Shift+Q    quit (asks when the text changed)
    Ctrl+Shift+O    save and leave      Ctrl+Shift+Z undo
    Ctrl+Shift+Y    redo                Ctrl+Shift+A auto-indent
    Ctrl+Shift+I    insert/overwrite    Ctrl+Shift+T 40/80 columns
    Ctrl+Shift+E    type a glyph        Ctrl+Shift+H this page
    Ctrl+Shift+F    typing foreground   Ctrl+Shift+B typing background
    ------------------------------------------------------------
                     Press Escape to go back
