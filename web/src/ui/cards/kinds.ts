// Every card kind the page draws registers itself here.
import './notes/note_kind';
