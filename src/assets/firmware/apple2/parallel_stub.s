; Stand-in parallel card ROM (256 bytes) until the card's own firmware
; exists: PR#n returns at once; nothing looks like a boot signature.

.segment "CODE"
.org $C100
        RTS
        .res $C200 - *
