; Called at $0300 from a direct line: stores $42 at $06 and returns. The
; return from the entry level halts the processor.
        lda #$42
        sta $06
        rts
