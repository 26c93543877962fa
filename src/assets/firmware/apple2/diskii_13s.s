; Ambrel's 13-sector Disk II page: it carries the boot signature, so the
; reset scan stops here, says that a 13-sector disk needs the user's own
; boot ROM, and enters the monitor. Slot-independent: the page finds itself
; through the return address of a JSR to IORTS. $CnFF = $FF marks a
; 13-sector controller.

PTR     = $00
IORTS   = $FF58
CROUT   = $FD8E
COUT    = $FDED
MONZ    = $FF69

.segment "CODE"
.org $C600
        .byte $A9, $20, $A9, $00, $A9, $03, $A9, $3C
        JSR IORTS
        TSX
        LDA $0100,X
        STA PTR+1
        LDA #<MSG
        STA PTR
        JSR CROUT
        LDY #0
@p:     LDA (PTR),Y
        BEQ @e
        JSR COUT
        INY
        BNE @p
@e:     JMP MONZ
MSG:
        .repeat .strlen("13-SECTOR BOOT NEEDS YOUR OWN BOOT ROM"), i
          .byte .strat("13-SECTOR BOOT NEEDS YOUR OWN BOOT ROM", i) | $80
        .endrep
        .byte 0
        .res $C6FF - *
        .byte $FF
