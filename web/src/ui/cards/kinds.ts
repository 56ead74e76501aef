// Every card kind the page draws registers itself here.
import './notes/note_kind';
import './api/api_kind';
import './schedules/schedule_kind';
