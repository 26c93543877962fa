; Cadenzio player: the first 6522 of the Mockingboard in slot 4.
; Port B drives the sound chips' bus control, port A their data bus;
; timer 1 runs free and interrupts the player.
VIAORB              = $C400
VIAORA              = $C401
VIADDRB             = $C402
VIADDRA             = $C403
VIAT1CL             = $C404
VIAT1CH             = $C405
VIAT1LL             = $C406
VIAT1LH             = $C407
VIAACR              = $C40B
VIAIFR              = $C40D
VIAIER              = $C40E
VIA2ORB             = $C480
VIA2ORA             = $C481
VIA2DDRB            = $C482
VIA2DDRA            = $C483

; Both ports of both 6522s drive the chips.
VIAINIT             LDA #$FF
                    STA VIADDRA
                    STA VIADDRB
                    STA VIA2DDRA
                    STA VIA2DDRB
                    RTS

; Timer 1 free-running with its interrupt on: the period in TIMERLO/HI.
VIASTART            LDA #$7F
                    STA VIAIER
                    LDA #$40
                    STA VIAACR
                    LDA TIMERLO
                    STA VIAT1LL
                    STA VIAT1CL
                    LDA TIMERHI
                    STA VIAT1LH
                    STA VIAT1CH
                    LDA #$C0
                    STA VIAIER
                    RTS

; Timer 1 interrupt off, any pending flag cleared.
VIASTOP             LDA #$7F
                    STA VIAIER
                    STA VIAIFR
                    RTS

; A new period, taken at the next reload.
VIASETPERIOD        LDA TIMERLO
                    STA VIAT1LL
                    LDA TIMERHI
                    STA VIAT1LH
                    RTS
