// A header of the fixture.
