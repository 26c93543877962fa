; CALLed at $0300 from Applesoft: programs the Mockingboard in slot 4 to
; play a tone on channel A of its first AY-3-8910 (period 128: 1,020,484 /
; (16 x 128) = 498.3 Hz at full level) and returns. The PSG is reached
; through the first 6522: port A is its data bus, port B its control lines
; (7 latch an address, 6 write, 4 inactive).
PORTB   = $C400
PORTA   = $C401
DDRB    = $C402
DDRA    = $C403

.segment "CODE"
        LDA #$FF
        STA DDRA
        LDA #$07
        STA DDRB
        LDX #0
next:   LDA tab,X               ; register number, $FF ends
        BMI done
        STA PORTA
        LDA #7
        STA PORTB
        LDA #4
        STA PORTB
        LDA tab+1,X             ; its value
        STA PORTA
        LDA #6
        STA PORTB
        LDA #4
        STA PORTB
        INX
        INX
        BNE next
done:   RTS
tab:    .byte 0, $80            ; R0: fine tone period of channel A
        .byte 1, $00            ; R1: coarse period
        .byte 7, $3E            ; R7: the mixer lets channel A's tone through
        .byte 8, $0F            ; R8: channel A at level 15
        .byte $FF
