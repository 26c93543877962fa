; Stand-in Disk II boot PROM page until the card's own boot code exists.
; It carries the boot signature, so the reset scan stops here, says that
; there is nothing to boot with, and enters the monitor. Slot-independent:
; the page finds itself through the return address of a JSR to IORTS.
; SECTORS (13 or 16) sets the text and the ID byte at $FF.

.ifndef SECTORS
SECTORS = 16
.endif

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
.if SECTORS = 13
        .repeat .strlen("13-SECTOR BOOT NEEDS YOUR OWN BOOT ROM"), i
          .byte .strat("13-SECTOR BOOT NEEDS YOUR OWN BOOT ROM", i) | $80
        .endrep
.else
        .repeat .strlen("NO DISK BOOT IN STAND-IN ROM"), i
          .byte .strat("NO DISK BOOT IN STAND-IN ROM", i) | $80
        .endrep
.endif
        .byte 0
        .res $C6FF - *
.if SECTORS = 13
        .byte $FF
.else
        .byte $00
.endif
