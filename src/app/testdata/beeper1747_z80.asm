; The Spectrum's beeper toggled every 1,000 T-states, interrupts off: a
; square wave of 3,494,400 / 2,000 = 1,747.2 Hz. Runs at $8000, out of the
; ULA's contended memory.
        org 0x8000
        di
        xor a
loop:   xor 0x10            ; 7  the speaker bit
        out (0xfe), a       ; 11
        ld b, 74            ; 7
wait:   djnz wait           ; 13 x 73 + 8
        nop                 ; 4
        nop                 ; 4
        jp loop             ; 10: 1,000 in all
