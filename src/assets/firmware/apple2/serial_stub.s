; Stand-in serial card ROM (2 KB) until the card's own firmware exists:
; the expansion ROM ($000-$6FF) is empty, the slot page answers PR#n with
; an RTS and carries the ID bytes at $05/$07 that make the boot scan pass
; the card by.

.segment "CODE"
.org $0000
        .res $0700
        RTS
        .res 4
        .byte $38
        .byte $00
        .byte $18
        .res $0800 - *
