/* Added to the linker's own script for the stub. The stub throws no
   exceptions and unwinds nothing, so the DWARF unwind tables that the C
   runtime's objects bring along are dropped: 2 KB of the file. crtbegin
   hands them to libgcc only when libgcc's DLL is loaded at start-up, which
   in the stub it never is (it links libgcc statically, without the
   unwinder). */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame) }
}
INSERT AFTER .text;
