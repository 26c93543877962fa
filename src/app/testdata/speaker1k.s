; A Disk II boot sector (track 0, sector 0, loaded at $0800) that toggles
; the speaker every 510 cycles for ever: a 1,000.5 Hz square wave at the
; machine's 1,020,484 Hz clock. The drive's motor goes off first (X holds
; the slot times 16, as the boot PROM leaves it): while it runs the machine
; may run at disk speed, which is not heard.
.segment "CODE"
        .byte $01               ; one sector to load
        LDA $C088,X             ; motor off
loop:   LDA $C030               ; 4
        LDX #100                ; 2
@d:     DEX                     ; 100 x 5 - 1 = 499
        BNE @d
        NOP                     ; 2
        JMP loop                ; 3
