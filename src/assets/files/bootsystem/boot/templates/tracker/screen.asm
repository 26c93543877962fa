; Cadenzio player: clears the 40-column text screen to blanks.
SCREENPTR           = $06
CLEARSCREEN         LDA #$00
                    STA SCREENPTR
                    LDA #$04
                    STA SCREENPTR+1
                    LDX #4
                    LDA #$A0
                    LDY #0
CLEARLOOP           STA (SCREENPTR),Y
                    INY
                    BNE CLEARLOOP
                    INC SCREENPTR+1
                    DEX
                    BNE CLEARLOOP
                    RTS
