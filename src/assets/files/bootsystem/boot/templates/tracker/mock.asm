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

; Writes A into register X of chip CHIP (0 or 1) and into its shadow;
; keeps A, X and Y.
PSGWRITE            PHA
                    STA PSGVALUE
                    TYA
                    PHA
                    JSR SHADOWINDEX
                    LDA PSGVALUE
                    STA SHADOW,Y
                    PLA
                    TAY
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

; Y := the shadow index of register X of chip CHIP.
SHADOWINDEX         TXA
                    LDY CHIP
                    BEQ SHADOWINDEX0
                    ORA #$10
SHADOWINDEX0        TAY
                    RTS

; A := the last value written to register X of chip CHIP; Y its index.
PSGREAD             JSR SHADOWINDEX
                    LDA SHADOW,Y
                    RTS

; Resets both chips: every register 0, the mixer off.
PSGRESETALL         LDY #31
                    LDA #0
PSGCLEAR            STA SHADOW,Y
                    DEY
                    BPL PSGCLEAR
                    LDA #PSGRESET
                    STA VIAORB
                    STA VIA2ORB
                    LDA #PSGINACTIVE
                    STA VIAORB
                    STA VIA2ORB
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

; Tone and noise of channel CHAN of chip CHIP from the bits of SCRATCH:
; bit 0 tone on, bit 1 noise on.
MIXERSET            LDX #7
                    JSR PSGREAD
                    LDX CHAN
                    ORA TONEBIT,X
                    ORA NOISEBIT,X
                    LSR SCRATCH
                    BCC MIXERSET1
                    AND TONEMASK,X
MIXERSET1           LSR SCRATCH
                    BCC MIXERSET2
                    AND NOISEMASK,X
MIXERSET2           LDX #7
                    JMP PSGWRITE

; Bits of the mixer register by channel: tone, then noise (set = off).
TONEBIT             .byte $01,$02,$04
NOISEBIT            .byte $08,$10,$20
TONEMASK            .byte $FE,$FD,$FB
NOISEMASK           .byte $F7,$EF,$DF

; The registers of both chips as last written: chip 0, then chip 1.
SHADOW              .byte $00,$00,$00,$00,$00,$00,$00,$FF
                    .byte $00,$00,$00,$00,$00,$00,$00,$00
                    .byte $00,$00,$00,$00,$00,$00,$00,$FF
                    .byte $00,$00,$00,$00,$00,$00,$00,$00
PSGVALUE            .byte $00
