; Counts the frame interrupts in an IM 2 handler while the main loop waits
; in HALT, and shows the border colours 2, 5 and 0 in turn, 100 interrupts
; (2 s) each. The count is the word at $9400. Runs at $8000, out of the
; ULA's contended memory (bank 2 on the 128K).
count:  equ 0x9400
        org 0x8000
        di
        ld sp, 0x9000
        ld hl, handler
        ld (0x91ff), hl     ; the vector for the bus's $FF with I = $91
        ld a, 0x91
        ld i, a
        im 2
        ld hl, 0
        ld (count), hl
        ei
loop:   halt
        ld hl, (count)      ; the colour of the count's 2 s span of three
        ld de, 300
mod:    or a
        sbc hl, de
        jr nc, mod
        add hl, de          ; 0..299
        ld a, 2
        ld de, 100
        or a
        sbc hl, de
        jr c, show
        ld a, 5
        sbc hl, de
        jr c, show
        xor a
show:   out (0xfe), a
        jr loop
handler:
        push hl
        ld hl, (count)
        inc hl
        ld (count), hl
        pop hl
        ei
        reti
