; A Disk II boot sector (track 0, physical sector 0). First entry at $0801:
; note X, print "BOOT OK" on line 5 and re-enter the boot PROM's read
; routine at $Cn5C for physical sector 5 into $2000. The PROM comes back to
; $0801: note X again and print "READ OK" on line 6.
.include "bootlib.inc"

SAVEX1  = $0280
SAVEX2  = $0281
STAGE   = $0282
PTR     = $0284

.segment "CODE"
        .byte $01               ; one sector to load
        LDA STAGE
        BNE second
        INC STAGE
        STX SAVEX1
        PRINT msg1, $0680
        LDA #$00
        STA $26
        LDA #$20
        STA $27
        LDA #$05
        STA $3D
        SLOTPAGE
        STA PTR+1
        LDA #$5C
        STA PTR
        JMP (PTR)
second: STX SAVEX2
        PRINT msg2, $0700
halt:   JMP halt
msg1:   TEXT "BOOT OK"
msg2:   TEXT "READ OK"
