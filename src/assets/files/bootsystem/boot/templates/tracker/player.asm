; Cadenzio song player for the Mockingboard in slot 4.
; It runs from the timer-1 interrupt of the first 6522, reached through
; the IRQ vector at $03FE (the firmware keeps A at $45). A row plays on the
; first timer period and the next row follows after TICKS periods.
; Entry points:
;   +0  play from list position 0
;   +3  stop, silence and restore the IRQ vector
;   +6  toggle pause
;   +9  prepare and stay paused
;   +12 play from the list position held at +15
                    JMP PLAYSTART
                    JMP PLAYSTOP
                    JMP PLAYPAUSE
                    JMP PLAYPREPARE
                    JMP PLAYFROM
PLAYPOS             .byte $00

IRQVECTOR           = $03FE
SAVEDA              = $45
PATPTR              = $FA
TRKPTR              = $FC
NOTEPTR             = $FE
TABPTR              = $EB
LISTPTR             = $ED

PLAYSTART           LDA #0
                    STA PLAYPOS
PLAYFROM            LDA #0
                    BEQ PLAYBEGIN
PLAYPREPARE         LDA #1
PLAYBEGIN           SEI
                    STA PAUSED
                    JSR VIASTOP
                    LDA ACTIVE
                    BNE PLAYSET
                    LDA IRQVECTOR
                    STA SAVEDVEC
                    LDA IRQVECTOR+1
                    STA SAVEDVEC+1
                    LDA #<PLAYIRQ
                    STA IRQVECTOR
                    LDA #>PLAYIRQ
                    STA IRQVECTOR+1
                    LDA #1
                    STA ACTIVE
PLAYSET             JSR VIAINIT
                    JSR PSGRESETALL
                    JSR DEFAULTTEMPO
                    LDA PLAYPOS
                    STA LISTLO
                    LDA #0
                    STA LISTHI
                    STA ROW
                    STA TICK
                    STA JUMPING
                    JSR VIASTART
                    CLI
                    RTS

PLAYSTOP            SEI
                    JSR PLAYHALT
                    CLI
                    RTS

PLAYPAUSE           LDA PAUSED
                    EOR #1
                    STA PAUSED
                    BEQ PAUSEDONE
                    JSR PSGRESETALL
PAUSEDONE           RTS

; Timer off, chips silent, vector back (with interrupts held off).
PLAYHALT            JSR VIASTOP
                    JSR PSGRESETALL
                    LDA ACTIVE
                    BEQ HALTDONE
                    LDA SAVEDVEC
                    STA IRQVECTOR
                    LDA SAVEDVEC+1
                    STA IRQVECTOR+1
                    LDA #0
                    STA ACTIVE
HALTDONE            RTS

PLAYIRQ             TXA
                    PHA
                    TYA
                    PHA
                    LDA VIAIFR
                    AND #$40
                    BEQ IRQOTHER
                    LDA VIAT1CL
                    LDA PAUSED
                    BNE IRQDONE
                    LDA TICK
                    BNE IRQCOUNT
                    JSR PLAYROW
                    LDA ACTIVE
                    BEQ IRQDONE
                    LDA PAUSED
                    BNE IRQDONE
IRQCOUNT            INC TICK
                    LDA TICK
                    CMP TICKS
                    BCC IRQDONE
                    LDA #0
                    STA TICK
                    JSR NEXTROW
IRQDONE             PLA
                    TAY
                    PLA
                    TAX
                    LDA SAVEDA
                    RTI
IRQOTHER            PLA
                    TAY
                    PLA
                    TAX
                    JMP (SAVEDVEC)

; LISTPTR := SONGADDR + list position; A := its pattern ($FF ends the list).
LISTENTRY           CLC
                    LDA LISTLO
                    ADC #<SONGADDR
                    STA LISTPTR
                    LDA LISTHI
                    ADC #>SONGADDR
                    STA LISTPTR+1
                    LDY #0
                    LDA (LISTPTR),Y
                    RTS

NEXTROW             LDA JUMPING
                    BEQ NEXTPLAIN
                    LDA #0
                    STA JUMPING
                    LDA JUMPLO
                    STA LISTLO
                    LDA JUMPHI
                    STA LISTHI
                    LDA JUMPROW
                    STA ROW
                    RTS
NEXTPLAIN           INC ROW
                    LDA ROW
                    CMP #64
                    BCC NEXTDONE
                    LDA #0
                    STA ROW
                    JSR NEXTLIST
NEXTDONE            RTS

; The next list position, back to 0 after the last of the 1,024.
NEXTLIST            INC LISTLO
                    BNE NEXTL1
                    INC LISTHI
NEXTL1              LDA LISTHI
                    CMP #4
                    BCC NEXTL2
                    LDA #0
                    STA LISTLO
                    STA LISTHI
NEXTL2              RTS

; Plays the current row of the six tracks.
PLAYROW             JSR LISTENTRY
                    CMP #$FF
                    BNE ROWPATTERN
                    LDA #0
                    STA LISTLO
                    STA LISTHI
                    STA ROW
                    JSR LISTENTRY
                    CMP #$FF
                    BNE ROWPATTERN
                    RTS
ROWPATTERN          STA PATPTR
                    LDA #0
                    STA PATPTR+1
                    ASL PATPTR
                    ROL PATPTR+1
                    CLC
                    LDA PATPTR
                    ADC #<PATTADDR
                    STA PATPTR
                    LDA PATPTR+1
                    ADC #>PATTADDR
                    STA PATPTR+1
                    LDY #0
                    LDA (PATPTR),Y
                    TAX
                    INY
                    LDA (PATPTR),Y
                    STA PATPTR+1
                    STX PATPTR
                    LDA #0
                    STA TRK
ROWTRACK            LDA TRK
                    ASL
                    TAY
                    LDA (PATPTR),Y
                    STA TRKPTR
                    INY
                    LDA (PATPTR),Y
                    STA TRKPTR+1
                    LDA ROW
                    CLC
                    ADC #2
                    TAY
                    LDA (TRKPTR),Y
                    CMP #$FF
                    BEQ ROWNEXT
                    ASL
                    STA SCRATCH
                    LDY #0
                    LDA (TRKPTR),Y
                    STA TABPTR
                    INY
                    LDA (TRKPTR),Y
                    STA TABPTR+1
                    LDY SCRATCH
                    LDA (TABPTR),Y
                    STA NOTEPTR
                    INY
                    LDA (TABPTR),Y
                    STA NOTEPTR+1
                    JSR PLAYNOTE
                    LDA ACTIVE
                    BEQ ROWEND
ROWNEXT             INC TRK
                    LDA TRK
                    CMP #6
                    BNE ROWTRACK
ROWEND              RTS

; Sends the note record at NOTEPTR on track TRK (chip 0 for tracks 0 to
; 2, chip 1 for 3 to 5).
PLAYNOTE            LDA TRK
                    LDX #0
                    CMP #3
                    BCC NOTECHAN
                    SBC #3
                    LDX #1
NOTECHAN            STA CHAN
                    STX CHIP
                    LDY #offsetChannelState
                    LDA (NOTEPTR),Y
                    CMP #$FF
                    BEQ NOTETONE
                    STA SCRATCH
                    LDX CHAN
                    LDY CHIP
                    LDA MIXER,Y
                    ORA TONEBIT,X
                    ORA NOISEBIT,X
                    LSR SCRATCH
                    BCC NOTEMIX1
                    AND TONEMASK,X
NOTEMIX1            LSR SCRATCH
                    BCC NOTEMIX2
                    AND NOISEMASK,X
NOTEMIX2            STA MIXER,Y
                    LDX #7
                    JSR PSGWRITE
NOTETONE            LDY #offsetToneCoarse
                    LDA (NOTEPTR),Y
                    CMP #$FF
                    BEQ NOTENOISE
                    CMP #$FE
                    BNE NOTEPERIOD
                    LDA CHAN
                    CLC
                    ADC #8
                    TAX
                    LDA #0
                    JSR PSGWRITE
                    JMP NOTENOISE
NOTEPERIOD          LDA CHAN
                    ASL
                    TAX
                    LDY #offsetToneFine
                    LDA (NOTEPTR),Y
                    JSR PSGWRITE
                    INX
                    LDY #offsetToneCoarse
                    LDA (NOTEPTR),Y
                    JSR PSGWRITE
NOTENOISE           LDY #offsetNoisePeriod
                    LDX #6
                    JSR NOTEREG
                    LDY #offsetVolume
                    LDA CHAN
                    CLC
                    ADC #8
                    TAX
                    JSR NOTEREG
                    LDY #offsetEnvFine
                    LDX #11
                    JSR NOTEREG
                    LDY #offsetEnvCoarse
                    LDX #12
                    JSR NOTEREG
                    LDY #offsetEnvShape
                    LDX #13
                    JSR NOTEREG
                    JMP NOTECOMMAND

; Register X := record byte Y unless that is $FF.
NOTEREG             LDA (NOTEPTR),Y
                    CMP #$FF
                    BEQ NOTEREGDONE
                    JSR PSGWRITE
NOTEREGDONE         RTS

; The row's effect: "f" tempo, "p" pause (2) or stop, "b" to row 0 of
; list position v, "j" to row v of the next list position.
NOTECOMMAND         LDY #offsetCommandParam
                    LDA (NOTEPTR),Y
                    STA SCRATCH
                    LDY #offsetCommand
                    LDA (NOTEPTR),Y
                    CMP #$66
                    BNE NOTEP
                    LDA SCRATCH
                    JMP LOADTEMPO
NOTEP               CMP #$70
                    BNE NOTEB
                    LDA SCRATCH
                    CMP #2
                    BNE NOTESTOP
                    LDA #1
                    STA PAUSED
                    JMP PSGRESETALL
NOTESTOP            JMP PLAYHALT
NOTEB               CMP #$62
                    BNE NOTEJ
                    LDA SCRATCH
                    STA JUMPLO
                    LDA #0
                    STA JUMPHI
                    STA JUMPROW
                    LDA #1
                    STA JUMPING
                    RTS
NOTEJ               CMP #$6A
                    BNE NOTEDONE
                    LDA SCRATCH
                    CMP #64
                    BCS NOTEDONE
                    STA JUMPROW
                    LDA LISTLO
                    CLC
                    ADC #1
                    STA JUMPLO
                    LDA LISTHI
                    ADC #0
                    CMP #4
                    BCC NOTEJ1
                    LDA #0
                    STA JUMPLO
NOTEJ1              STA JUMPHI
                    LDA #1
                    STA JUMPING
NOTEDONE            RTS

; Player state.
ACTIVE              .byte $00
PAUSED              .byte $00
SAVEDVEC            .word $0000
LISTLO              .byte $00
LISTHI              .byte $00
ROW                 .byte $00
TICK                .byte $00
TICKS               .byte $02
TIMERLO             .byte $24
TIMERHI             .byte $F9
TRK                 .byte $00
CHIP                .byte $00
CHAN                .byte $00
SCRATCH             .byte $00
MIXER               .byte $FF,$FF
JUMPING             .byte $00
JUMPLO              .byte $00
JUMPHI              .byte $00
JUMPROW             .byte $00

                    .include "via.asm"
                    .include "mock.asm"
                    .include "tempo.asm"
                    .include "screen.asm"
                    .include "song.asm"
