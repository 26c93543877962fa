; Parallel printer card ROM (256 bytes), Ambrel's own. The slot page holds
; one routine at $Cn00, the output entry that PR#n installs: it prints the
; character in A through the card and returns with A, X, Y and the flags
; as they were.
;
; Registers, n0 = slot x 16: $C080+n0 takes the byte to print, $C084+n0
; reads with bit 7 set when the printer is ready.
;
; The code runs in any slot: it learns its page from the return address
; that a JSR to the monitor's RTS at $FF58 leaves below the stack, and uses
; only relative branches. The high bit is dropped, and a carriage return is
; followed by a line feed, so that BASIC's CR-only lines advance the paper.
; The first bytes are not the disk boot signature, so the boot scan passes
; the card by.

IORTS   = $FF58
DATA    = $C080
STATUS  = $C084

.segment "CODE"
.org $C100
output: PHP
        SEI                     ; nothing may overwrite the stack below SP
        PHA
        TXA
        PHA
        TYA
        PHA
        JSR IORTS
        TSX
        LDA $0100,X             ; high byte of the return address: $Cn
        AND #$0F
        ASL
        ASL
        ASL
        ASL
        TAY                     ; Y = n0
        LDA $0103,X             ; the caller's A
        AND #$7F
send:   LDX STATUS,Y
        BPL send                ; wait until the printer is ready
        STA DATA,Y
        CMP #$0D
        BNE done
        LDA #$0A
        BNE send
done:   PLA
        TAY
        PLA
        TAX
        PLA
        PLP
        RTS
        .res $C200 - *
