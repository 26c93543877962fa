; Toggles the speaker every 230 cycles, for ever.
.segment "CODE"
.org $0300
loop:   LDA $C030       ; 4
        LDX #44         ; 2
@d:     DEX             ; 44 x 5 - 1 = 219
        BNE @d
        NOP             ; 2
        JMP loop        ; 3
