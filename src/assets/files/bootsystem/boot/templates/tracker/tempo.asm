; Cadenzio player: tempos. A row lasts TICKS periods of the timer.
; Loads entry A of the song's tempo tables.
LOADTEMPO           TAX
                    LDA TEMPOTIMER1LO,X
                    STA TIMERLO
                    LDA TEMPOTIMER1HI,X
                    STA TIMERHI
                    LDA TEMPOTICKCOUNT,X
                    STA TICKS
                    JMP VIASETPERIOD

; Tempo 120 until the song selects another: 2 periods of 63,780 cycles.
DEFAULTTEMPO        LDA #$24
                    STA TIMERLO
                    LDA #$F9
                    STA TIMERHI
                    LDA #2
                    STA TICKS
                    RTS
