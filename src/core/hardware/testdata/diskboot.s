; A Disk II boot sector (track 0, physical sector 0). First entry at $0801:
; note X, print "BOOT OK" on line 5 and re-enter the boot PROM's read
; routine at $Cn5C for physical sector 5 into $2000. The PROM comes back to
; $0801: note X again and print "READ OK" on line 6.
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
        LDY #0
@p:     LDA msg1,Y
        BEQ @read
        STA $0680,Y
        INY
        BNE @p
@read:  LDA #$00
        STA $26
        LDA #$20
        STA $27
        LDA #$05
        STA $3D
        TXA
        LSR A
        LSR A
        LSR A
        LSR A
        ORA #$C0
        STA PTR+1
        LDA #$5C
        STA PTR
        JMP (PTR)
second: STX SAVEX2
        LDY #0
@q:     LDA msg2,Y
        BEQ halt
        STA $0700,Y
        INY
        BNE @q
halt:   JMP halt
msg1:   .repeat .strlen("BOOT OK"), i
          .byte .strat("BOOT OK", i) | $80
        .endrep
        .byte 0
msg2:   .repeat .strlen("READ OK"), i
          .byte .strat("READ OK", i) | $80
        .endrep
        .byte 0
