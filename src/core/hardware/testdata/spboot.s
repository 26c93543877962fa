; A SmartPort boot block (block 0, loaded with block 1 to $0800 by the
; card, entered at $0801): note X, print "SP OK" on line 5, then read block
; 2 to $2000 through the ProDOS driver at $Cn0A and store its result.
.include "bootlib.inc"

SAVEX   = $0280
RESULT  = $0281
PTR     = $0284

.segment "CODE"
        .byte $01
        STX SAVEX
        PRINT msg, $0680
        LDA #$01                ; read
        STA $42
        STX $43                 ; unit: slot * 16, drive 1
        LDA #$00
        STA $44
        LDA #$20
        STA $45                 ; buffer $2000
        LDA #$02
        STA $46
        LDA #$00
        STA $47                 ; block 2
        SLOTPAGE
        STA PTR+1
        LDA #$0A
        STA PTR
        JSR call
        STA RESULT
halt:   JMP halt
call:   JMP (PTR)
msg:    TEXT "SP OK"
