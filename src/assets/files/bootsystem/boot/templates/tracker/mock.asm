; Cadenzio player: the Mockingboard's sound chips and the note records.
; Byte offsets of a note record ($FF: leave the setting as it is).
offsetToneCoarse    = 0
offsetToneFine      = 1
offsetNoisePeriod   = 2
offsetVolume        = 3
offsetEnvCoarse     = 4
offsetEnvFine       = 5
offsetEnvShape      = 6
offsetCommand       = 7
offsetCommandParam  = 8
offsetChannelState  = 9

; Bus control values on port B.
PSGINACTIVE         = $04
PSGLATCH            = $07
PSGWRITEDATA        = $06
PSGRESET            = $00

; Writes A into register X of chip CHIP (0 or 1); keeps X and Y.
PSGWRITE            PHA
                    LDA CHIP
                    BNE PSGWRITE2
                    STX VIAORA
                    LDA #PSGLATCH
                    STA VIAORB
                    LDA #PSGINACTIVE
                    STA VIAORB
                    PLA
                    STA VIAORA
                    PHA
                    LDA #PSGWRITEDATA
                    STA VIAORB
                    LDA #PSGINACTIVE
                    STA VIAORB
                    PLA
                    RTS
PSGWRITE2           STX VIA2ORA
                    LDA #PSGLATCH
                    STA VIA2ORB
                    LDA #PSGINACTIVE
                    STA VIA2ORB
                    PLA
                    STA VIA2ORA
                    PHA
                    LDA #PSGWRITEDATA
                    STA VIA2ORB
                    LDA #PSGINACTIVE
                    STA VIA2ORB
                    PLA
                    RTS

; Resets both chips: every register 0, the mixer off.
PSGRESETALL         LDA #PSGRESET
                    STA VIAORB
                    STA VIA2ORB
                    LDA #PSGINACTIVE
                    STA VIAORB
                    STA VIA2ORB
                    LDA #$FF
                    STA MIXER
                    STA MIXER+1
                    LDA #0
                    STA CHIP
                    JSR PSGMIXOFF
                    LDA #1
                    STA CHIP
PSGMIXOFF           LDX #7
                    LDA #$FF
                    JSR PSGWRITE
                    LDX #8
                    LDA #0
                    JSR PSGWRITE
                    INX
                    JSR PSGWRITE
                    INX
                    JMP PSGWRITE

; Bits of the mixer register by channel: tone, then noise (set = off).
TONEBIT             .byte $01,$02,$04
NOISEBIT            .byte $08,$10,$20
TONEMASK            .byte $FE,$FD,$FB
NOISEMASK           .byte $F7,$EF,$DF
